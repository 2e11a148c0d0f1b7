#pragma once

#include <span>

#include "plugins/glt20/recorders/shapes.h"

// glGen*, glDelete* and glIs*. `Kind` is the object's identifier, such as GL_BUFFER. Objects that
// contexts share are named by the driver in the second context; the others are named by the engine.
namespace GLT20::Sorrelby::DispatcherImpl {

constexpr bool IsShared(GLenum aKind) {
    return aKind == GL_BUFFER || aKind == GL_TEXTURE || aKind == GL_RENDERBUFFER ||
           aKind == GL_SAMPLER;
}

// Has the mirror let go of deleted objects.
template <GLenum Kind, class Records>
void Unbind(Dispatcher& aDispatcher, const Records& aDeleted) {
    State& state = *aDispatcher.GetState();
    if constexpr (Kind == GL_BUFFER) state.RemoveBuffers(aDispatcher, aDeleted);
    if constexpr (Kind == GL_TEXTURE) state.RemoveTextures(aDispatcher, aDeleted);
    if constexpr (Kind == GL_RENDERBUFFER) state.RemoveRenderbuffers(aDeleted);
    if constexpr (Kind == GL_SAMPLER) state.RemoveSamplers(aDeleted);
    if constexpr (Kind == GL_VERTEX_ARRAY) state.RemoveVertexArrays(aDeleted);
    if constexpr (Kind == GL_FRAMEBUFFER) state.RemoveFramebuffers(aDeleted);
    if constexpr (Kind == GL_TRANSFORM_FEEDBACK) state.RemoveTransformFeedbacks(aDeleted);
    if constexpr (Kind == GL_QUERY) state.RemoveQuerys(aDeleted);
}

// Each of these records is a count and an array, under names of its own.
template <class Cmd, class Name>
void PlaceNames(Dispatcher& aDispatcher, GLsizei aCount, Name* aNames) {
    using Args = typename Cmd::Args;
    constexpr Name* Args::*kArray = [] {
        if constexpr (requires { &Args::arrays; }) return &Args::arrays;
        if constexpr (requires { &Args::buffers; }) return &Args::buffers;
        if constexpr (requires { &Args::framebuffers; }) return &Args::framebuffers;
        if constexpr (requires { &Args::ids; }) return &Args::ids;
        if constexpr (requires { &Args::renderbuffers; }) return &Args::renderbuffers;
        if constexpr (requires { &Args::samplers; }) return &Args::samplers;
        if constexpr (requires { &Args::textures; }) return &Args::textures;
    }();
    Copied<Cmd>(aDispatcher, {aCount, aNames}, kArray, aCount);
}

// For a count of no names, or a negative one. An array of the engine's names means nothing to the
// driver, so it gets a negative count as -1 without the array, and refuses that as it would the
// application's.
template <class Cmd, GLenum Kind, class Name>
void PassOn(Dispatcher& aDispatcher, GLsizei aCount, Name* aNames) {
    if (!IsShared(Kind) && aCount < 0) return CallHere<Cmd>(aDispatcher, -1, nullptr);
    CallHere<Cmd>(aDispatcher, aCount, aNames);
}

template <class Cmd, GLenum Kind>
void GenNames(Dispatcher& aDispatcher, GLsizei aCount, GLuint* aNames) {
    if (aCount <= 0 || !aNames) return PassOn<Cmd, Kind>(aDispatcher, aCount, aNames);
    auto& table = aDispatcher.GetState()->Names<Kind>();
    if constexpr (IsShared(Kind)) {
        aDispatcher.Call<Cmd>(aCount, aNames);
        table.Add({aNames, aNames + aCount});
    } else {
        table.Gen({aNames, aNames + aCount});
        PlaceNames<Cmd>(aDispatcher, aCount, aNames);
    }
}

template <class Cmd, GLenum Kind>
void DeleteNames(Dispatcher& aDispatcher, GLsizei aCount, const GLuint* aNames) {
    if (aCount <= 0 || !aNames) return PassOn<Cmd, Kind>(aDispatcher, aCount, aNames);
    State& state = *aDispatcher.GetState();
    const std::span names(aNames, aCount);
    if constexpr (IsShared(Kind)) {
        Unbind<Kind>(aDispatcher, state.Names<Kind>().Remove(names));
    } else {
        Unbind<Kind>(aDispatcher, state.Names<Kind>().Delete(names));
    }
    PlaceNames<Cmd>(aDispatcher, aCount, aNames);
    if constexpr (Cmd::kUsesObjects) state.NoteDeletion(aDispatcher.GetBackend()->GetUseStamp());
}

template <class Cmd, GLenum Kind>
GLboolean IsName(Dispatcher& aDispatcher, GLuint aName) {
    return aDispatcher.GetState()->Names<Kind>().Is(aName);
}

}  // namespace GLT20::Sorrelby::DispatcherImpl
