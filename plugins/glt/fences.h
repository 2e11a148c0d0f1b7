#pragma once

#include "plugins/glt/calls.h"

// GL fences. The application is given a proxy, which in threaded mode it has at once: the worker
// makes the driver's fence behind the calls posted before, and only a wait for the fence waits, and
// only until the fence has been made. Any thread of the share group may use a proxy. A handle that
// is no proxy goes to the driver as it is.
namespace TAVI::glt {

GLsync fenceSync(GLTTLS& tls, api::glFenceSync::Function* driver, GLenum condition,
                 GLbitfield flags);
GLenum clientWaitFence(GLTTLS& tls, api::glClientWaitSync::Function* driver, GLsync handle,
                       GLbitfield flags, GLuint64 timeout);
void waitFence(GLTTLS& tls, api::glWaitSync::Function* driver, GLsync handle, GLbitfield flags,
               GLuint64 timeout);
void deleteFence(GLTTLS& tls, api::glDeleteSync::Function* driver, GLsync handle);
void getFenceiv(GLTTLS& tls, api::glGetSynciv::Function* driver, GLsync handle, GLenum pname,
                GLsizei count, GLsizei* length, GLint* values);
GLboolean isFence(GLTTLS& tls, api::glIsSync::Function* driver, GLsync handle);
// Under GLES the only objects named by a pointer are syncs.
void labelFence(GLTTLS& tls, api::glObjectPtrLabel::Function* driver, const void* object,
                GLsizei length, const GLchar* label);
void getFenceLabel(GLTTLS& tls, api::glGetObjectPtrLabel::Function* driver, const void* object,
                   GLsizei size, GLsizei* length, GLchar* label);

// For the fences that the application has not deleted when the library ends. Calls no driver.
void forgetAllFences();

}  // namespace TAVI::glt
