#pragma once

#include "plugins/glt/calls.h"

// Buffer contents and mappings.
//
// A mapping that only writes, discards the old contents and needs no synchronisation gets memory of
// the plugin's own, which is copied into the driver's at the unmap; neither call then waits.
namespace TAVI::glt {

void bufferData(GLTTLS& tls, api::glBufferData::Function* driver, GLenum target, GLsizeiptr size,
                const void* data, GLenum usage);
void bufferStorage(GLTTLS& tls, api::glBufferStorageEXT::Function* driver, GLenum target,
                   GLsizeiptr size, const void* data, GLbitfield flags);
void* mapBuffer(GLTTLS& tls, api::glMapBufferOES::Function* driver, GLenum target, GLenum access);
void* mapBufferRange(GLTTLS& tls, api::glMapBufferRange::Function* driver, GLenum target,
                     GLintptr offset, GLsizeiptr length, GLbitfield access);
GLboolean unmapBuffer(GLTTLS& tls, api::glUnmapBuffer::Function* driver, GLenum target);
void getBufferPointer(GLTTLS& tls, api::glGetBufferPointerv::Function* driver, GLenum target,
                      GLenum pname, void** params);

}  // namespace TAVI::glt
