// The ids and layouts of records, fixed at compile time. core_test.cpp holds all the others against
// the general rule.

#include "plugins/glt20/commands.h"

namespace GLT20::Sorrelby {
namespace {

// Checks at compile time that a record type has the expected id, total size and start of its
// arguments, so a mismatch stops the build and no test has to run. The assertions below give the
// numbers as literals, which means that a change to the hash, to a field's type or to the
// alignment cannot quietly move both sides at once. The sizes count pointers as 8 bytes, so they
// hold only for a 64-bit target.
template <class Cmd>
constexpr bool has(uint32_t id, size_t size, size_t arguments_at) {
    // Only the start of args is compared, not the fields within it. Two arguments of the same type
    // could change places, or a small one could vanish into padding, and this would still be true.
    return Cmd::kId == id && sizeof(Cmd) == size && offsetof(Cmd, args) == arguments_at;
}

// The hash works from the last character to the first, multiplying by 33 and then applying XOR.
// For "abc", 5381 * 33 ^ 'c' is 177606, then * 33 ^ 'b' is 5861092, then * 33 ^ 'a' is 0x0B874B05.
// Reading the characters forwards would give another value.
static_assert(Util::StringHash("") == 5381 && Util::StringHash("abc") == 0x0B874B05);

// Arguments at 8 mean that something in args needs 8-byte alignment, which leaves four bytes of
// padding after the first four. In Cmd_SetGles20 nothing does, so args follows at 4.
static_assert(has<Cmd_SemaphorePost>(0x4F57BB50, 16, 8));
static_assert(has<Cmd_ThreadExit>(0xC6D7798B, 16, 8));
static_assert(has<Cmd_FenceWait>(0x85D2FDD9, 16, 8));
static_assert(has<Cmd_SetGles20>(0xD8E87B00, 8, 4));
static_assert(has<Cmd_SyncRelease>(0x2B7E1516, 24, 8));
static_assert(has<Cmd_DebugMessages>(0x6A09E667, 24, 8));

// An empty args still takes a byte, so glFinish comes to 5 bytes and is rounded up to 8. The four
// one-byte flags of glColorMask fill the same 8 bytes exactly.
static_assert(sizeof(Cmd_glFinish) == 8 && sizeof(Cmd_glColorMask) == 8);
// Sizes are rounded up to a multiple of 8 even when no argument needs it: four GLint after the
// first 4 bytes make 20, stored as 24, and five GLshort make 14, stored as 16.
static_assert(sizeof(Cmd_glViewport) == 24 && sizeof(Cmd_glDrawTexsOES) == 16);
// The doubles of glMatrixFrustumEXT must start at a multiple of 8: the enum sits at 8, padding
// follows it, and six doubles run from 16 to 64.
static_assert(sizeof(Cmd_glMatrixFrustumEXT) == 64 && sizeof(Cmd_glGetPerfCounterInfoINTEL) == 88);
// The call takes no arguments, but the empty args at 4 still pushes the four-byte result on to 8.
static_assert(offsetof(Cmd_glGetGraphicsResetStatus, result) == 8);
// Two four-byte arguments end at 12, and the GLsync result, a pointer, moves up to 16.
static_assert(offsetof(Cmd_glFenceSync, result) == 16);
// The target is at 8, and the pointer-sized offset and size are at 16 and 24, which puts data at
// 32.
static_assert(offsetof(Cmd_glBufferSubData, args.data) == 32);
// The one-byte normalized flag is at 20, so three bytes of padding come before stride.
static_assert(offsetof(Cmd_glVertexAttribPointer, args.stride) == 24);

// The id is the hash of the bare function name, without Cmd_: StringHash("glClear") is 0x5B7853D7.
// Renaming a function therefore changes its id, even if its arguments stay the same.
static_assert(has<Cmd_glClear>(0x5B7853D7, 8, 4));
static_assert(has<Cmd_eglCreateSync>(0x8470F2C8, 40, 8));
static_assert(has<Cmd_eglCreateSyncKHR>(0x8A6894D9, 40, 8));
static_assert(has<Cmd_eglDestroyContext>(0x9ECB4D56, 32, 8));
static_assert(has<Cmd_eglDestroyImage>(0x531B45AE, 32, 8));
static_assert(has<Cmd_eglDestroyImageKHR>(0xEDBC8A3F, 32, 8));
static_assert(has<Cmd_eglDestroySync>(0x12702A2E, 32, 8));
static_assert(has<Cmd_eglDestroySyncKHR>(0x0D8917DF, 32, 8));
static_assert(has<Cmd_eglGetError>(0x949F5B65, 16, 4));
// Four handles run from 8 to 40. The EGLBoolean result needs only four bytes more, but rounding
// brings the record to 48.
static_assert(has<Cmd_eglMakeCurrent>(0xDE089C60, 48, 8));
static_assert(has<Cmd_eglSignalSyncKHR>(0xA7BEB523, 40, 8));
static_assert(has<Cmd_eglSwapBuffers>(0x16D0CE6D, 32, 8));
static_assert(has<Cmd_eglWaitSync>(0xDFF5AA07, 40, 8));
static_assert(has<Cmd_eglWaitSyncKHR>(0x07C13396, 40, 8));
static_assert(has<Cmd_glActiveTexture>(0x23FA881D, 8, 4));
static_assert(has<Cmd_glBeginQuery>(0xAA5006E3, 16, 4));
// Two arguments end at 12, so four spare bytes follow. A third four-byte argument would leave the
// size at 16, and this line would not notice it.
static_assert(has<Cmd_glBindBuffer>(0xFCF089CF, 16, 4));
static_assert(has<Cmd_glBindBufferBase>(0xC691EC3A, 16, 4));
static_assert(has<Cmd_glBindBufferRange>(0x75535070, 40, 8));
static_assert(has<Cmd_glBindFramebuffer>(0x72EFD532, 16, 4));
static_assert(has<Cmd_glBindRenderbuffer>(0xA8CCBBE5, 16, 4));
static_assert(has<Cmd_glBindSampler>(0xD4F4C9FB, 16, 4));
static_assert(has<Cmd_glBindTexture>(0xFB51FB50, 16, 4));
static_assert(has<Cmd_glBindTransformFeedback>(0xAB14010A, 16, 4));
static_assert(has<Cmd_glBindVertexArray>(0xD732039E, 8, 4));
static_assert(has<Cmd_glBindVertexBuffer>(0xC0DEF287, 32, 8));
static_assert(has<Cmd_glBufferData>(0x48EC62BE, 40, 8));
static_assert(has<Cmd_glBufferSubData>(0x0EBE1DFA, 40, 8));
static_assert(has<Cmd_glClearStencil>(0xED25F89D, 8, 4));
static_assert(has<Cmd_glCompressedTexImage2D>(0xC62B8871, 48, 8));
static_assert(has<Cmd_glCompressedTexImage3D>(0x36F41070, 48, 8));
static_assert(has<Cmd_glCompressedTexSubImage2D>(0x1F496295, 48, 8));
static_assert(has<Cmd_glCompressedTexSubImage3D>(0xFAAAD0B4, 56, 8));
// Fifteen four-byte arguments after the first 4 bytes make exactly 64, with no padding.
static_assert(has<Cmd_glCopyImageSubData>(0x2A0E66B8, 64, 4));
static_assert(has<Cmd_glCopyImageSubDataEXT>(0x44E1D551, 64, 4));
static_assert(has<Cmd_glCopyImageSubDataOES>(0xE09B4FA1, 64, 4));
static_assert(has<Cmd_glCreateShaderProgramv>(0xDFB5BD61, 32, 8));
static_assert(has<Cmd_glCreateShaderProgramvEXT>(0x82733048, 32, 8));
static_assert(has<Cmd_glDeleteBuffers>(0x468F5484, 24, 8));
static_assert(has<Cmd_glDeleteFramebuffers>(0x5E2DB699, 24, 8));
static_assert(has<Cmd_glDeleteQueries>(0x647CCF7B, 24, 8));
static_assert(has<Cmd_glDeleteRenderbuffers>(0x157FB86E, 24, 8));
static_assert(has<Cmd_glDeleteSamplers>(0xFCCC55D0, 24, 8));
static_assert(has<Cmd_glDeleteSync>(0x5B0B1AF0, 16, 8));
static_assert(has<Cmd_glDeleteTextures>(0x7D275F7B, 24, 8));
static_assert(has<Cmd_glDeleteTransformFeedbacks>(0x5BDDF3E1, 24, 8));
static_assert(has<Cmd_glDeleteVertexArrays>(0x5A9F9D35, 24, 8));
static_assert(has<Cmd_glDisable>(0xE04D0ABA, 8, 4));
static_assert(has<Cmd_glDisableVertexAttribArray>(0xA1DDB4B3, 8, 4));
static_assert(has<Cmd_glDisablei>(0x886E3A53, 16, 4));
static_assert(has<Cmd_glDrawArrays>(0x444A9924, 16, 4));
static_assert(has<Cmd_glDrawArraysInstanced>(0x9A591DA9, 24, 4));
static_assert(has<Cmd_glDrawArraysInstancedEXT>(0x8E53EA20, 24, 4));
static_assert(has<Cmd_glDrawElements>(0xE38E00E3, 32, 8));
static_assert(has<Cmd_glDrawElementsBaseVertex>(0xBC3862DE, 40, 8));
static_assert(has<Cmd_glDrawElementsInstanced>(0xC68E47EE, 40, 8));
// The extra base vertex fits into the padding after the instance count, so this record is no
// larger than that of glDrawElementsInstanced. Only the id tells the two apart here.
static_assert(has<Cmd_glDrawElementsInstancedBaseVertex>(0x08F821F3, 40, 8));
static_assert(has<Cmd_glDrawRangeElements>(0x00DC723C, 40, 8));
static_assert(has<Cmd_glDrawRangeElementsBaseVertex>(0x09FA9261, 48, 8));
static_assert(has<Cmd_glEnable>(0xB9287C8F, 8, 4));
static_assert(has<Cmd_glEnableVertexAttribArray>(0xA7C69B26, 8, 4));
static_assert(has<Cmd_glEnablei>(0x51AF1D06, 16, 4));
static_assert(has<Cmd_glEndQuery>(0xE14D0BEB, 8, 4));
static_assert(has<Cmd_glFenceSync>(0xAC7EDBA2, 24, 4));
static_assert(has<Cmd_glFlushMappedBufferRange>(0x25C2D4F8, 32, 8));
static_assert(has<Cmd_glFramebufferTexture>(0x0CDC79CC, 24, 4));
static_assert(has<Cmd_glFramebufferTexture2D>(0x4AB0AC7A, 24, 4));
static_assert(has<Cmd_glFramebufferTexture2DDownsampleIMG>(0x1C64232D, 32, 4));
static_assert(has<Cmd_glFramebufferTexture2DMultisampleEXT>(0x7528DE3C, 32, 4));
static_assert(has<Cmd_glFramebufferTexture2DMultisampleIMG>(0x0E72E596, 32, 4));
static_assert(has<Cmd_glFramebufferTexture2DOES>(0xADE0E063, 24, 4));
static_assert(has<Cmd_glFramebufferTexture3DOES>(0x93260122, 32, 4));
static_assert(has<Cmd_glFramebufferTextureEXT>(0x4A9C6925, 24, 4));
static_assert(has<Cmd_glFramebufferTextureLayer>(0xA0AE9A2F, 24, 4));
static_assert(has<Cmd_glFramebufferTextureMultiviewOVR>(0x29FB2923, 32, 4));
static_assert(has<Cmd_glFramebufferTextureOES>(0x7EB94E95, 24, 4));
static_assert(has<Cmd_glGenFramebuffers>(0x370A568C, 24, 8));
// Unlike the other glGen calls here, this one takes no pointer and returns its first name, so the
// 16 bytes are the first four, the range, the result and padding.
static_assert(has<Cmd_glGenPathsNV>(0x7633F384, 16, 4));
static_assert(has<Cmd_glGenQueries>(0x8D87A56E, 24, 8));
static_assert(has<Cmd_glGenTransformFeedbacks>(0x03F46AB4, 24, 8));
static_assert(has<Cmd_glGenVertexArrays>(0xE8F42CE0, 24, 8));
static_assert(has<Cmd_glGetBooleanv>(0x4D76C92A, 24, 8));
// Two four-byte arguments and six pointers end at 64, and the returned count brings the size to
// 72.
static_assert(has<Cmd_glGetDebugMessageLog>(0x54E34486, 72, 8));
static_assert(has<Cmd_glGetError>(0x809FFB00, 16, 4));
static_assert(has<Cmd_glGetFloatv>(0xE9B7385E, 24, 8));
static_assert(has<Cmd_glGetInteger64v>(0x3D4EB6AA, 24, 8));
static_assert(has<Cmd_glGetIntegerv>(0x9FF2DDA8, 24, 8));
static_assert(has<Cmd_glGetProgramiv>(0x14FE86F3, 24, 8));
static_assert(has<Cmd_glGetQueryObjectuiv>(0xB91B85ED, 24, 8));
static_assert(has<Cmd_glGetVertexAttribIiv>(0xAB3F36FE, 24, 8));
static_assert(has<Cmd_glGetVertexAttribIuiv>(0xF6D3060B, 24, 8));
static_assert(has<Cmd_glGetVertexAttribPointerv>(0x20A341E5, 24, 8));
static_assert(has<Cmd_glGetVertexAttribfv>(0x66DFEC38, 24, 8));
static_assert(has<Cmd_glGetVertexAttribiv>(0x2ABA86D7, 24, 8));
static_assert(has<Cmd_glMapBufferOES>(0xA9880C6B, 24, 4));
// The access bits are at 32, after the two pointer-sized values, and the returned pointer is at
// 40. In glMapBufferOES both arguments are four bytes wide, so its pointer fits at 16.
static_assert(has<Cmd_glMapBufferRange>(0x022CB90D, 48, 8));
static_assert(has<Cmd_glMapBufferRangeEXT>(0xD4DDF0A4, 48, 8));
static_assert(has<Cmd_glPixelStorei>(0x3FEBC8F0, 16, 4));
static_assert(has<Cmd_glReadBuffer>(0xFBC3DB1C, 8, 4));
static_assert(has<Cmd_glReadPixels>(0xEE170FC7, 40, 8));
static_assert(has<Cmd_glStencilFunc>(0x4F22673A, 16, 4));
static_assert(has<Cmd_glStencilFuncSeparate>(0x3C8B8CBF, 24, 4));
static_assert(has<Cmd_glStencilMask>(0x89DFF030, 8, 4));
static_assert(has<Cmd_glStencilMaskSeparate>(0x17B00B35, 16, 4));
static_assert(has<Cmd_glStencilOp>(0x41BB981B, 16, 4));
static_assert(has<Cmd_glStencilOpSeparate>(0xFCF801DE, 24, 4));
static_assert(has<Cmd_glTexImage2D>(0x761F5A36, 48, 8));
// Nine four-byte arguments end at 44, and the pixel pointer moves up to 48. The 2D form has eight,
// ending at 40, where its pointer needs no padding.
static_assert(has<Cmd_glTexImage3D>(0x139C4D77, 56, 8));
static_assert(has<Cmd_glTexStorage2D>(0x190C2508, 24, 4));
static_assert(has<Cmd_glTexStorage3D>(0x30C0A309, 32, 4));
static_assert(has<Cmd_glTexSubImage2D>(0xC9806692, 48, 8));
static_assert(has<Cmd_glTexSubImage3D>(0xD2D13FB3, 56, 8));
// Without room for the GLboolean result this would be 8 bytes, like glClear. That one byte takes
// it to 16.
static_assert(has<Cmd_glUnmapBuffer>(0x77D4EAC9, 16, 4));
static_assert(has<Cmd_glUnmapBufferOES>(0x299B92B0, 16, 4));
static_assert(has<Cmd_glUseProgram>(0x613193B9, 8, 4));
static_assert(has<Cmd_glVertexAttrib1f>(0x7E6BC469, 16, 4));
// The vector forms hold a pointer and not the values, so the records for one to four components
// are all 24 bytes.
static_assert(has<Cmd_glVertexAttrib1fv>(0xA42CD73F, 24, 8));
static_assert(has<Cmd_glVertexAttrib2f>(0xBE6E9F2A, 16, 4));
static_assert(has<Cmd_glVertexAttrib2fv>(0x1E5A26FC, 24, 8));
static_assert(has<Cmd_glVertexAttrib3f>(0x7708FC6B, 24, 4));
static_assert(has<Cmd_glVertexAttrib3fv>(0xD6F0423D, 24, 8));
static_assert(has<Cmd_glVertexAttrib4f>(0xE069BB2C, 24, 4));
static_assert(has<Cmd_glVertexAttrib4fv>(0xAB6FA9FA, 24, 8));
static_assert(has<Cmd_glVertexAttribBinding>(0x929AE37F, 16, 4));
static_assert(has<Cmd_glVertexAttribDivisor>(0x6A9DE2A2, 16, 4));
// The one-byte normalized flag is padded to four, so the relative offset is at 20 and the record
// ends at exactly 24.
static_assert(has<Cmd_glVertexAttribFormat>(0x640ABBDD, 24, 4));
static_assert(has<Cmd_glVertexAttribI4i>(0x36632FCA, 24, 4));
static_assert(has<Cmd_glVertexAttribI4iv>(0xC1D01ADC, 24, 8));
static_assert(has<Cmd_glVertexAttribI4ui>(0x31C220BF, 24, 4));
static_assert(has<Cmd_glVertexAttribI4uiv>(0xB66FCF69, 24, 8));
static_assert(has<Cmd_glVertexAttribIFormat>(0xBEF5FD94, 24, 4));
static_assert(has<Cmd_glVertexAttribIPointer>(0xD8F8CFCC, 32, 8));
static_assert(has<Cmd_glVertexAttribPointer>(0x41C31585, 40, 8));
static_assert(has<Cmd_glVertexBindingDivisor>(0xB8422B9B, 16, 4));
// The 64-bit timeout needs 8-byte alignment, so the flags at 16 are followed by padding and the
// timeout is at 24. The call returns nothing, whereas eglWaitSync above needs 40 bytes because it
// has a result.
static_assert(has<Cmd_glWaitSync>(0x44D8E622, 32, 8));

}  // namespace
}  // namespace GLT20::Sorrelby
