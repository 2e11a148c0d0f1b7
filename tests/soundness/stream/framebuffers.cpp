// Framebuffers: attachments, clears, copies, and reads into client memory and into buffers.

#include <utility>

#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

// Keeps a model of the framebuffer bindings and attachments in step with GL while random steps
// bind, attach, clear, copy and read. A null framebuffer or image stands for the surface
// throughout. Steps that read or write pixels first go through prepare, which replaces an
// attachment that is no longer fresh and returns the image behind the binding. Writers then mark
// what they changed, and reads into client memory put the pixels into the transcript.
constexpr size_t kMostFramebuffers = 4;
constexpr int kPixelSize = 4;
// No image is smaller, so a copy of this size fits everywhere.
constexpr int kSmallestSide = 3;

// Any target but the read one gives the draw binding, GL_FRAMEBUFFER included, so bindFramebuffer
// sets the read binding itself for that target.
Ref<Framebuffer>& boundTo(Context& context, GLenum target) {
    return target == GL_READ_FRAMEBUFFER ? context.read_framebuffer : context.draw_framebuffer;
}

void bindFramebuffer(Stream& s, GLenum target, const Ref<Framebuffer>& framebuffer) {
    CALL(glBindFramebuffer, target, framebuffer);
    boundTo(s.context(), target) = framebuffer;
    if (target == GL_FRAMEBUFFER) s.context().read_framebuffer = framebuffer;
}

void clearWhole(Stream& s) {
    // The scissor test would clip the clear. The exchange turns it off in the model too, and calls
    // GL only if it was on.
    if (std::exchange(s.context().scissor_test, false)) CALL(glDisable, GL_SCISSOR_TEST);
    const std::vector color = {s.random.fraction(), s.random.fraction(), s.random.fraction(), 1.0F};
    // GL reads four floats here. They are spoilt as soon as the call returns, so an engine that
    // defers the clear must have copied them.
    if (s.random.oneIn(2)) return CALL(glClearBufferfv, GL_COLOR, 0, ClientMemory(color));
    CALL(glClearColor, color[0], color[1], color[2], color[3]);
    CALL(glClear, GL_COLOR_BUFFER_BIT);
}

void attach(Stream& s, GLenum target, const Ref<Image>& image) {
    if (image->target == GL_RENDERBUFFER) {
        CALL(glFramebufferRenderbuffer, target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, image);
    } else {
        CALL(glFramebufferTexture2D, target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image, 0);
    }
    // The binding is used without a check, so callers make sure first that a framebuffer, not the
    // surface, is bound to the target.
    boundTo(s.context(), target)->color = s.binding(image);
}

Ref<Image> prepare(Stream& s, GLenum target) {
    const Ref<Framebuffer> framebuffer = boundTo(s.context(), target);
    if (!framebuffer) return nullptr;
    if (!s.isFresh(framebuffer->color)) attach(s, target, someRenderableTexture(s, nullptr));
    return framebuffer->color.object;
}

struct Rectangle {
    int x, y, width, height;
};

Rectangle wholeOf(const Ref<Image>& image) {
    return {0, 0, image ? image->width : kSurfaceSize, image ? image->height : kSurfaceSize};
}

Rectangle somePartOf(Stream& s, const Ref<Image>& image, int width, int height) {
    const Rectangle whole = wholeOf(image);
    // The part must fit into the image. With a width of 10 and a part 3 wide, x is at most 7 and
    // the part ends at 10. Braces evaluate from left to right, so x takes its random number before
    // y in every build.
    return {s.random.between(0, whole.width - width), s.random.between(0, whole.height - height),
            width, height};
}

void bindSomeFramebuffer(Stream& s) {
    std::vector<Ref<Framebuffer>>& live = s.context().framebuffers;
    const GLenum target =
        s.random.among({GL_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER});
    if (s.random.oneIn(2)) return bindFramebuffer(s, target, nullptr);
    // With none live a new one is always made, so the choice below never meets an empty list. With
    // three live it is made only when the random number is 3, and with four never.
    const bool make = live.size() <= static_cast<size_t>(s.random.below(kMostFramebuffers));
    bindFramebuffer(s, target, make ? GENERATE(glGenFramebuffers, live) : s.random.among(live));
}

void deleteFramebuffer(Stream& s) {
    Context& context = s.context();
    if (context.framebuffers.empty()) return;
    const Ref<Framebuffer> framebuffer = s.random.among(context.framebuffers);
    DESTROY(glDeleteFramebuffers, context.framebuffers, framebuffer);
    // GL puts a deleted framebuffer's bindings in the current context back to the surface. The
    // draw and read bindings are separate, so each is looked at.
    if (context.draw_framebuffer == framebuffer) context.draw_framebuffer = nullptr;
    if (context.read_framebuffer == framebuffer) context.read_framebuffer = nullptr;
    if (s.random.oneIn(4)) {
        s.transcript.expect("no framebuffer", !CALL(glIsFramebuffer, framebuffer));
    }
    // Binding a deleted name makes a new framebuffer under it. This comes after the question
    // above, because the name would then be a framebuffer again.
    if (s.random.oneIn(3)) {
        bindFramebuffer(s, GL_FRAMEBUFFER, s.adopt(context.framebuffers, framebuffer->name));
    }
}

void attachTexture(Stream& s) {
    const GLenum target = s.random.among({GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER});
    if (boundTo(s.context(), target)) attach(s, target, someRenderableTexture(s, nullptr));
}

void replaceRenderbuffer(Stream& s) {
    std::vector<Ref<Image>>& live = s.shared.renderbuffers;
    if (!live.empty()) {
        // A copy, not a reference, because the entry leaves the list while the image is still
        // needed for detaching.
        const Ref<Image> old = live.back();
        DESTROY(glDeleteRenderbuffers, live, old);
        detachFromBoundFramebuffers(s.context(), old);
    }
    if (!s.context().draw_framebuffer) return;
    const Ref<Image> image = GENERATE(glGenRenderbuffers, live);
    image->width = s.random.between(kSmallestSide, kSurfaceSize);
    image->height = s.random.between(kSmallestSide, kSurfaceSize);
    CALL(glBindRenderbuffer, GL_RENDERBUFFER, image);
    CALL(glRenderbufferStorage, GL_RENDERBUFFER, GL_RGBA8, image->width, image->height);
    attach(s, GL_DRAW_FRAMEBUFFER, image);
    // New storage has undefined contents, so it is cleared before any read could bring them into
    // the transcript.
    clearWhole(s);
}

void invalidateAndClear(Stream& s) {
    // The surface is passed over: its colour buffer goes by another name than GL_COLOR_ATTACHMENT0
    // in this call.
    if (!prepareDrawTarget(s)) return;
    CALL(glInvalidateFramebuffer, GL_DRAW_FRAMEBUFFER, 1,
         ClientMemory(std::vector{GL_COLOR_ATTACHMENT0}));
    // Invalidated pixels are undefined until written, and the clear must reach all of them.
    clearWhole(s);
}

void blit(Stream& s) {
    const Ref<Image> source = prepare(s, GL_READ_FRAMEBUFFER);
    const Ref<Image> target = prepareDrawTarget(s);
    // GLES does not allow a blit from an image to itself. Two nulls are equal as well, which
    // covers the surface.
    if (source == target) return;
    const Rectangle from = somePartOf(s, source, kSmallestSide, kSmallestSide);
    const Rectangle to = somePartOf(s, target, kSmallestSide, kSmallestSide);
    CALL(glBlitFramebuffer, from.x, from.y, from.x + from.width, from.y + from.height, to.x, to.y,
         to.x + to.width, to.y + to.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void copyToTexture(Stream& s) {
    const Ref<Image> source = prepare(s, GL_READ_FRAMEBUFFER);
    const Ref<Image> texture = someRenderableTexture(s, source);
    const Rectangle from = somePartOf(s, source, kSmallestSide, kSmallestSide);
    const Rectangle to = somePartOf(s, texture, kSmallestSide, kSmallestSide);
    // The copy names no texture: it writes to the one bound to the active unit.
    bindTexture(s, s.context().active_unit, GL_TEXTURE_2D, texture);
    CALL(glCopyTexSubImage2D, GL_TEXTURE_2D, 0, to.x, to.y, from.x, from.y, to.width, to.height);
    s.markChanged(*texture);
}

void setPackState(Stream& s) {
    PixelStore& store = s.context().pack;
    // One of 1, 2, 4 or 8, the alignments GL accepts. Each setting is stored in the model within
    // the call, since the sizes of later reads are worked out from it.
    CALL(glPixelStorei, GL_PACK_ALIGNMENT, store.alignment = 1 << s.random.below(4));
    CALL(glPixelStorei, GL_PACK_ROW_LENGTH,
         store.row_length = s.random.among({0, kSurfaceSize + 3}));
    CALL(glPixelStorei, GL_PACK_SKIP_PIXELS, store.skip_pixels = s.random.below(3));
    CALL(glPixelStorei, GL_PACK_SKIP_ROWS, store.skip_rows = s.random.below(3));
}

void readIntoBuffer(Stream& s) {
    const Rectangle part = somePartOf(s, prepare(s, GL_READ_FRAMEBUFFER), kSmallestSide, 2);
    // The size must count the gaps that the pack state leaves. At alignment 8 and row length 0, a
    // row of 3 pixels has 12 bytes but the next starts at 16.
    const size_t size = s.context().pack.extent(kPixelSize, part.width, part.height);
    const Ref<Buffer> buffer = someBuffer(s, size);
    const size_t offset = s.random.oneIn(2) ? 0 : someOffset(s, *buffer, size);
    bindBuffer(s, GL_PIXEL_PACK_BUFFER, buffer);
    // With a pack buffer bound, GL takes the last argument as an offset into it.
    CALL(glReadPixels, part.x, part.y, part.width, part.height, GL_RGBA, GL_UNSIGNED_BYTE, offset);
    markWritten(s, *buffer, offset, size);
}

// The gaps between the rows are compared too: nothing may write there.
void readPixels(Stream& s) {
    const Rectangle whole = wholeOf(prepare(s, GL_READ_FRAMEBUFFER));
    const PixelStore& store = s.context().pack;
    // Random bytes are there before the read, so a write into a gap shows up as a difference.
    ClientMemory pixels = s.randomBytes(store.extent(kPixelSize, whole.width, whole.height));
    bindBuffer(s, GL_PIXEL_PACK_BUFFER, nullptr);
    CALL(glReadPixels, 0, 0, whole.width, whole.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    s.transcript.answer("pixels", pixels.bytes());

    uint32_t middle = 0;
    const size_t row = store.extent(kPixelSize, whole.width, whole.height / 2);
    // The extent of half the rows serves as the end of the last of them, and the pixel lies width
    // / 2 + 1 before it. For 16 by 16 that is column 7 of row 7, for 3 by 3 column 1 of row 0. No
    // side is below 3, so half the height is at least one row.
    std::memcpy(&middle, &pixels.bytes()[row - (whole.width / 2 + 1) * kPixelSize], kPixelSize);
    s.colors_seen.insert(middle);
}

void readTexture(Stream& s) {
    if (!s.context().read_framebuffer) return;
    // GLES has no call that reads a texture back directly, so it is attached and read as a
    // framebuffer.
    attach(s, GL_READ_FRAMEBUFFER, someRenderableTexture(s, nullptr));
    readPixels(s);
}

void askAboutAttachment(Stream& s) {
    const Ref<Image> image = prepare(s, GL_READ_FRAMEBUFFER);
    s.transcript.expect(
        "complete", CALL(glCheckFramebufferStatus, GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
    // The surface has no GL_COLOR_ATTACHMENT0 to ask about, and the name of a deleted image is not
    // relied on.
    if (!image || image->deleted) return;
    GLint name = 0;
    CALL(glGetFramebufferAttachmentParameteriv, GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
         GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    s.transcript.expect("attached", static_cast<GLuint>(name) == image->name);
}

}  // namespace

Ref<Image> prepareDrawTarget(Stream& s) {
    Ref<Image> image = prepare(s, GL_DRAW_FRAMEBUFFER);
    if (image) s.markChanged(*image);
    return image;
}

void detachFromBoundFramebuffers(Context& context, const Ref<Image>& image) {
    // Changes the model only, as GL itself detaches a deleted image from the framebuffers bound at
    // that moment and from no others. If one framebuffer has both bindings, the second pass finds
    // nothing left to do.
    for (const Ref<Framebuffer>& bound : {context.draw_framebuffer, context.read_framebuffer}) {
        if (bound && bound->color.object == image) bound->color = {};
    }
}

void clearSurface(Stream& s) {
    bindFramebuffer(s, GL_FRAMEBUFFER, nullptr);
    clearWhole(s);
}

void readSurface(Stream& s) {
    // Only the read binding moves, so later draws still go to the framebuffer they had.
    if (s.context().read_framebuffer) bindFramebuffer(s, GL_READ_FRAMEBUFFER, nullptr);
    readPixels(s);
}

std::vector<Step> framebufferSteps() {
    return {
        {"bind a framebuffer", bindSomeFramebuffer, 25},
        {"attach a texture", attachTexture, 10},
        {"replace the renderbuffer", replaceRenderbuffer, 4},
        {"delete a framebuffer", deleteFramebuffer, 4},
        {"invalidate and clear", invalidateAndClear, 3},
        {"blit", blit, 10},
        {"copy to a texture", copyToTexture, 10},
        {"set the pack state", setPackState, 5},
        {"read pixels into a buffer", readIntoBuffer, 12},
        {"read pixels", readPixels, 15, Step::Kind::question},
        {"read a texture", readTexture, 15, Step::Kind::question},
        {"ask about an attachment", askAboutAttachment, 3, Step::Kind::question},
    };
}

}  // namespace soundness
