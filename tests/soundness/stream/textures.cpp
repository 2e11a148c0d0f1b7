// Textures and samplers: uploads from client memory and from buffers, under any unpack state.

#include "tests/soundness/stream/stream.h"

namespace soundness {
namespace {

// Makes textures and samplers of random kinds, fills them, binds them, changes them and deletes
// them, while a model of the GL state is kept beside each call. A step picks a texture with
// anyTexture, has `select` bind it, and then uploads through withSource, which supplies client
// memory or an unpack buffer. Upload sizes come from the modelled unpack state, so the model and
// GL must change together. Live textures belong to the share group, bindings to a context, and
// markChanged is how one context's work makes the others' bindings stale.
constexpr size_t kMostTextures = 10;
constexpr int kLargestSide = 23;
constexpr int kLargestImageSide = 101;
// GL_TEXTURE_2D stands three times among six entries, so an even pick gives it half of the time.
constexpr GLenum kTargets[] = {GL_TEXTURE_2D, GL_TEXTURE_2D,       GL_TEXTURE_2D,
                               GL_TEXTURE_3D, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP};

// The last number is the bytes of a pixel, or of a block of 4 by 4 pixels for a compressed format.
constexpr PixelFormat kRenderable = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
constexpr PixelFormat kFormats[] = {
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1},
    {GL_RGB8_SNORM, GL_RGB, GL_BYTE, 3},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
    {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 1},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
    {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 4},
    {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 6},
    {GL_RG32F, GL_RG, GL_FLOAT, 8},
    {GL_COMPRESSED_RGB8_ETC2, GL_NONE, GL_NONE, 8},
};

// Compressed uploads take the internal format and a byte count, so GL_NONE in place of a pixel
// format marks them.
bool isCompressed(const PixelFormat& format) {
    return format.format == GL_NONE;
}

bool hasLayers(const Image& texture) {
    return texture.target == GL_TEXTURE_3D || texture.target == GL_TEXTURE_2D_ARRAY;
}

// A cube map is bound by its own target, but storage and uploads name one face at a time.
std::vector<GLenum> facesOf(const Image& texture) {
    if (texture.target != GL_TEXTURE_CUBE_MAP) return {texture.target};
    return {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
            GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
            GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};
}

void activate(Stream& s, int unit) {
    if (s.context().active_unit != unit) CALL(glActiveTexture, GL_TEXTURE0 + unit);
    s.context().active_unit = unit;
}

void select(Stream& s, const Ref<Image>& texture) {
    const int unit = s.random.oneIn(3) ? s.random.below(kTextureUnits) : s.context().active_unit;
    // Needed although bindTexture also activates: that one returns early when the binding is
    // fresh, and the calls that follow would then reach whatever texture the active unit has.
    activate(s, unit);
    bindTexture(s, unit, texture->target, texture);
}

// Calls `upload` with so many bytes of client memory, or with their offset in an unpack buffer.
void withSource(Stream& s, size_t size, const auto& upload) {
    const Ref<Buffer> buffer = s.random.oneIn(4) ? someBuffer(s, size) : nullptr;
    // Also done for null, since GL reads the pointer as an offset for as long as an unpack buffer
    // is bound.
    bindBuffer(s, GL_PIXEL_UNPACK_BUFFER, buffer);
    buffer ? upload(someOffset(s, *buffer, size)) : upload(s.randomBytes(size));
}

size_t compressedSize(const Image& texture) {
    // Partly filled blocks count whole: 23 by 5 pixels take 6 by 2 blocks, and at 8 bytes each
    // that is 96 bytes.
    const int blocks = (texture.width + 3) / 4 * ((texture.height + 3) / 4);
    return static_cast<size_t>(blocks) * texture.format.size;
}

// A region of level 0. For a cube map the face is chosen apart from it, so z stays 0 and depth 1.
struct Box {
    int x, y, z, width, height, depth;
};

size_t uploadSize(Stream& s, const Image& texture, const Box& box) {
    if (isCompressed(texture.format)) return compressedSize(texture);
    // Depth 0 stands for a two-dimensional upload, to which GL applies neither the image height
    // nor the skipped images.
    return s.context().unpack.extent(texture.format.size, box.width, box.height,
                                     hasLayers(texture) ? box.depth : 0);
}

Box wholeOf(const Image& texture) {
    return {0, 0, 0, texture.width, texture.height, texture.depth};
}

void uploadPart(Stream& s, const Image& texture, GLenum face, const Box& box) {
    const PixelFormat& format = texture.format;
    const size_t size = uploadSize(s, texture, box);
    withSource(s, size, [&](auto pixels) {
        // The box's offset is not used here, so a compressed texture must come with its whole box,
        // as updateTexture sees to.
        if (isCompressed(format)) {
            CALL(glCompressedTexSubImage2D, face, 0, 0, 0, box.width, box.height, format.internal,
                 size, pixels);
        } else if (hasLayers(texture)) {
            CALL(glTexSubImage3D, face, 0, box.x, box.y, box.z, box.width, box.height, box.depth,
                 format.format, format.type, pixels);
        } else {
            CALL(glTexSubImage2D, face, 0, box.x, box.y, box.width, box.height, format.format,
                 format.type, pixels);
        }
    });
}

void defineFace(Stream& s, const Image& texture, GLenum face) {
    const PixelFormat& format = texture.format;
    const size_t size = uploadSize(s, texture, wholeOf(texture));
    const auto define = [&](auto pixels) {
        if (isCompressed(format)) {
            CALL(glCompressedTexImage2D, face, 0, format.internal, texture.width, texture.height, 0,
                 size, pixels);
        } else if (hasLayers(texture)) {
            CALL(glTexImage3D, face, 0, format.internal, texture.width, texture.height,
                 texture.depth, 0, format.format, format.type, pixels);
        } else {
            CALL(glTexImage2D, face, 0, format.internal, texture.width, texture.height, 0,
                 format.format, format.type, pixels);
        }
    };
    if (!s.random.oneIn(4)) return withSource(s, size, define);
    // With a buffer still bound, the null pointer below would mean offset 0 in it rather than no
    // data.
    bindBuffer(s, GL_PIXEL_UNPACK_BUFFER, nullptr);
    define(nullptr);
    // Fills what was just defined without data, so that no later draw samples undefined contents.
    uploadPart(s, texture, face, wholeOf(texture));
}

// Sides are odd: rows then need padding, and the driver compiles no code for powers of two. Half
// of the two-dimensional textures have images large enough that an engine may upload them on the
// calling thread rather than copy them; which half takes no random number, so that the rest of a
// stream is made of the same choices as without them.
void chooseSize(Stream& s, Image& texture) {
    const bool large = texture.target == GL_TEXTURE_2D && texture.id % 2 == 1;
    const auto side = [&] {
        // Setting the lowest bit turns 92 into 93 and 4 into 5. Both upper limits are odd, so it
        // cannot carry a side past them.
        return (large ? s.random.between(kLargestSide * 4, kLargestImageSide)
                      : s.random.between(3, kLargestSide)) |
               1;
    };
    texture.width = side();
    // GL requires the faces of a cube map to be square.
    texture.height = texture.target == GL_TEXTURE_CUBE_MAP ? texture.width : side();
    texture.depth = hasLayers(texture) ? 3 : 1;
}

// The texture must be bound on the active unit, as the calls name only its target. Immutable
// storage can be given just once, and as glTexStorage* takes no data, each face is then filled by
// an upload.
void giveStorage(Stream& s, Image& texture) {
    chooseSize(s, texture);
    s.markChanged(texture);
    if (texture.immutable && hasLayers(texture)) {
        CALL(glTexStorage3D, texture.target, 1, texture.format.internal, texture.width,
             texture.height, texture.depth);
    } else if (texture.immutable) {
        CALL(glTexStorage2D, texture.target, 1, texture.format.internal, texture.width,
             texture.height);
    }
    for (const GLenum face : facesOf(texture)) {
        texture.immutable ? uploadPart(s, texture, face, wholeOf(texture))
                          : defineFace(s, texture, face);
    }
}

void setUp(Stream& s, const Ref<Image>& texture, GLenum target) {
    texture->target = target;
    texture->format = s.random.among(s.texture_formats);
    // The calls for layered textures need a pixel format and type, which a compressed format
    // lacks.
    if (isCompressed(texture->format) && hasLayers(*texture)) texture->format = kRenderable;
    // An unsized format such as GL_ALPHA has the same value in both fields, and glTexStorage*
    // refuses it.
    const bool sized = texture->format.internal != texture->format.format;
    texture->immutable = sized && s.random.oneIn(3);
    select(s, texture);
    // The default filter wants mipmaps, and without them a mutable texture with one level would be
    // incomplete. GL_NEAREST also suits GL_RG32F, which GLES 3 does not filter linearly.
    CALL(glTexParameteri, target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    CALL(glTexParameteriv, target, GL_TEXTURE_MAG_FILTER, ClientMemory(std::vector{GL_NEAREST}));
    giveStorage(s, *texture);
}

// GL unbinds a deleted texture in the current context only, so the other contexts' bindings stay
// in the model too. `texture` must not refer to an element of the live list, which DESTROY erases
// from before the last use here.
void deleteTexture(Stream& s, const Ref<Image>& texture) {
    DESTROY(glDeleteTextures, s.shared.textures, texture);
    for (auto& unit : s.context().textures) {
        if (unit[texture->target].object == texture) unit[texture->target] = {};
    }
    detachFromBoundFramebuffers(s.context(), texture);
}

// Does not answer null: with no live texture, or one time in eight, someTexture finds or makes
// one.
Ref<Image> anyTexture(Stream& s) {
    if (!s.shared.textures.empty() && !s.random.oneIn(8)) return s.random.among(s.shared.textures);
    return someTexture(s, s.random.among(kTargets), [](const Image&) { return true; });
}

void deleteSomeTexture(Stream& s) {
    const Ref<Image> texture = anyTexture(s);
    deleteTexture(s, texture);
    if (s.random.oneIn(8)) {
        // Empties the queue first, or glIsTexture might be answered before the deletion has been
        // carried out.
        askViewport(s);
        s.transcript.expect("no texture", !CALL(glIsTexture, texture));
    }
    if (s.random.oneIn(3)) {
        // Brings the deleted name back to life as a new object. A context that still has the old
        // one bound sees a different object and binds again.
        setUp(s, s.adopt(s.shared.textures, texture->name), s.random.among(kTargets));
    }
}

void bindSomeTexture(Stream& s) {
    const Ref<Image> texture = anyTexture(s);
    bindTexture(s, s.random.below(kTextureUnits), texture->target,
                s.random.oneIn(6) ? nullptr : texture);
}

void redefineTexture(Stream& s) {
    const Ref<Image> texture = anyTexture(s);
    if (texture->immutable) return;
    select(s, texture);
    giveStorage(s, *texture);
}

void updateTexture(Stream& s) {
    const Ref<Image> texture = anyTexture(s);
    Box box = wholeOf(*texture);
    if (!isCompressed(texture->format)) {
        // The box runs from a random corner to the far edge, so it is not empty: a width of 23
        // gives x from 0 to 10 and leaves 13 to 23. Sides are at least 3, so the halves are at
        // least 1.
        box.width -= box.x = s.random.below(box.width / 2);
        box.height -= box.y = s.random.below(box.height / 2);
        box.depth -= box.z = s.random.below(box.depth);
    }
    const std::vector<GLenum> faces = facesOf(*texture);
    select(s, texture);
    uploadPart(s, *texture, s.random.among(faces), box);
    // Bindings that other contexts made before this are now stale, and bindTexture will renew
    // them.
    s.markChanged(*texture);
}

void setUnpackState(Stream& s) {
    const auto set = [&](GLenum name, int& field, int value) {
        // The field is assigned within the call, so that uploadSize reckons with the value GL was
        // given.
        if (s.random.oneIn(2)) CALL(glPixelStorei, name, field = value);
    };
    // Zero makes GL use the upload's own size. Otherwise row lengths are 26 to 28 and skips 1 to
    // 3, so the largest small side, 23, still fits in a row after the longest skip.
    const auto zeroOr = [&](int lowest) {
        return s.random.oneIn(2) ? 0 : lowest + s.random.below(3);
    };
    PixelStore& store = s.context().unpack;
    set(GL_UNPACK_ALIGNMENT, store.alignment, 1 << s.random.below(4));
    set(GL_UNPACK_ROW_LENGTH, store.row_length, zeroOr(kLargestSide + 3));
    set(GL_UNPACK_IMAGE_HEIGHT, store.image_height, zeroOr(kLargestSide + 3));
    set(GL_UNPACK_SKIP_PIXELS, store.skip_pixels, zeroOr(1));
    set(GL_UNPACK_SKIP_ROWS, store.skip_rows, zeroOr(1));
    set(GL_UNPACK_SKIP_IMAGES, store.skip_images, zeroOr(1));
}

// The level of detail does not matter to an image with one level, but it can be asked for.
void setAndAskParameter(Stream& s) {
    const Ref<Image> texture = anyTexture(s);
    select(s, texture);
    // Whole numbers, so asking for the value as an integer below loses nothing.
    CALL(glTexParameterfv, texture->target, GL_TEXTURE_MAX_LOD,
         ClientMemory(std::vector{static_cast<float>(s.random.between(100, 999))}));
    s.markChanged(*texture);
    GLint value = -1;
    CALL(glGetTexParameteriv, texture->target, GL_TEXTURE_MAX_LOD, &value);
    s.transcript.answer("level of detail", value);
    s.transcript.expect("is a texture", CALL(glIsTexture, texture));
    // A level is asked about by face, not by GL_TEXTURE_CUBE_MAP, and all faces have the same
    // width.
    CALL(glGetTexLevelParameteriv, facesOf(*texture).back(), 0, GL_TEXTURE_WIDTH, &value);
    s.transcript.expect("width", value == texture->width);
}

void replaceSampler(Stream& s) {
    std::vector<Ref<Object>>& live = s.shared.samplers;
    // At most one sampler lives at a time, so this step makes one and deletes it by turns.
    if (!live.empty()) return DESTROY(glDeleteSamplers, live, Ref(live.back()));
    const Ref<Object> sampler = GENERATE(glGenSamplers, live);
    // A bound sampler's filters replace the texture's own, so they too must do without mipmaps.
    CALL(glSamplerParameteri, sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    CALL(glSamplerParameteri, sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    CALL(glSamplerParameteriv, sampler, GL_TEXTURE_WRAP_S,
         ClientMemory(std::vector{GL_MIRRORED_REPEAT}));
    CALL(glBindSampler, s.random.below(kTextureUnits), sampler);
}

}  // namespace

// The driver compiles code for each format that it samples, so one stream uses only a few.
void chooseTextureFormats(Stream& s) {
    // The renderable format is always among them, since someRenderableTexture goes on making
    // textures until one has it. The other two may be equal.
    s.texture_formats = {kRenderable, s.random.among(kFormats), s.random.among(kFormats)};
}

// Mesa 22.3 draws with a texture's level of detail as this context last saw it, also once another
// context has changed it and this one has bound the texture again, which GL says makes the change
// visible. Asked about it, this context looks again.
void lookAtBoundTextures(Stream& s) {
    // `activate` changes the modelled unit as well, so the old one is kept to be put back.
    const int active = s.context().active_unit;
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        for (const auto& [target, bound] : s.context().textures[unit]) {
            if (!bound.object) continue;
            activate(s, unit);
            GLfloat lod;
            CALL(glGetTexParameterfv, target, GL_TEXTURE_MAX_LOD, &lod);
        }
    }
    activate(s, active);
}

void bindTexture(Stream& s, int unit, GLenum target, const Ref<Image>& texture) {
    Binding<Image>& bound = s.context().textures[unit][target];
    // The same texture is bound again if another context has changed it since, as GL promises to
    // show such changes only after a new bind.
    if (s.isBound(bound, texture)) return;
    activate(s, unit);
    CALL(glBindTexture, target, texture);
    bound = s.binding(texture);
}

Ref<Image> someTexture(Stream& s, GLenum target, const std::function<bool(const Image&)>& suits) {
    std::vector<Ref<Image>>& live = s.shared.textures;
    // Random picks may miss a texture that would suit, and then a new one is made. With none live
    // the loop is skipped.
    for (size_t tries = 0; tries < 2 * live.size(); ++tries) {
        const Ref<Image>& texture = s.random.among(live);
        if (texture->target == target && suits(*texture)) return texture;
    }
    // `suits` must be something a new texture can meet, or this does not end. Those that fail it
    // stay live for other steps.
    for (;;) {
        Ref<Image> texture = GENERATE(glGenTextures, live);
        setUp(s, texture, target);
        if (suits(*texture)) return texture;
    }
}

Ref<Image> someRenderableTexture(Stream& s, const Ref<Image>& other_than) {
    return someTexture(s, GL_TEXTURE_2D, [&](const Image& texture) {
        // Compares addresses, so a null `other_than` rules out nothing.
        return texture.format.internal == kRenderable.internal && &texture != other_than.get();
    });
}

std::vector<Step> textureSteps() {
    const auto deleteTextures = [](Stream& s) {
        do {
            deleteSomeTexture(s);
        } while (s.shared.textures.size() > kMostTextures);
    };
    return {
        {"bind a texture", bindSomeTexture, 30},
        {"redefine a texture", redefineTexture, 15},
        {"update a texture", updateTexture, 50},
        {"set the unpack state", setUnpackState, 20},
        {"make or delete a sampler", replaceSampler, 3},
        {"delete textures", deleteTextures, 6},
        {"set and ask a texture parameter", setAndAskParameter, 4, Step::Kind::question},
    };
}

}  // namespace soundness
