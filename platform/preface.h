#pragma once

// For a function whose parameters are not known: an address that runs a preface first.
namespace TAVI::platform {

using Preface = void (*)();

// An address that calls `aPreface` and then `aFunction`, with the arguments that it was called
// with, whatever its prototype. The same for the same pair. Null when every stub is taken, or for
// a null function. For any thread.
void* withPreface(void* aFunction, Preface aPreface);

}  // namespace TAVI::platform
