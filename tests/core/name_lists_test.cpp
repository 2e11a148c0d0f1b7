#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "core/host_services.h"
#include "tests/support/layer.h"

namespace {

using Names = std::span<const char* const>;

// The names of a null-terminated list, without the terminator.
Names namesOf(const char* const* list) {
    size_t count = 0;
    while (list[count]) ++count;
    return {list, count};
}

// The first index of each run of names in strictly ascending byte order.
std::vector<size_t> whereByteOrderRestarts(Names names) {
    std::vector<size_t> starts;
    for (size_t index = 0; index < names.size(); ++index) {
        if (index == 0 || std::strcmp(names[index - 1], names[index]) >= 0) starts.push_back(index);
    }
    return starts;
}

// FNV-1a over each name and its terminator, in list order.
uint64_t digestOf(Names names) {
    uint64_t digest = 0xcbf29ce484222325;
    for (const char* name : names) {
        for (const char* byte = name;; ++byte) {
            digest = (digest ^ static_cast<unsigned char>(*byte)) * 0x100000001b3;
            if (*byte == '\0') break;
        }
    }
    return digest;
}

// The GL order is the platform's dispatch table: a row that moves or joins breaks every program.
TEST(NameLists, KeepThePlatformsOrder) {
    const test::Layer layer;
    const Names egl = namesOf(LAYER_EXPORT(layer, TAVI_get_egl_names)());
    const Names gl = namesOf(LAYER_EXPORT(layer, TAVI_get_gl_names)());
    const Names gl1 = namesOf(LAYER_EXPORT(layer, TAVI_get_gl1_names)());

    ASSERT_EQ(egl.size(), TAVI::kEglCount);
    ASSERT_EQ(gl.size(), TAVI::kGlCount);
    ASSERT_EQ(gl1.size(), 323);
    EXPECT_STREQ(egl.front(), "eglGetDisplay");
    EXPECT_STREQ(egl.back(), "eglSetBlobCacheFuncsANDROID");

    // Three groups, each in byte order: 1020 names, the 23 byte-coordinate ones, the two QVX ones
    // in an order of their own.
    EXPECT_THAT(whereByteOrderRestarts(gl), testing::ElementsAre(0, 1020, 1043, 1044));
    EXPECT_THAT(whereByteOrderRestarts(gl1), testing::ElementsAre(0, 298, 321, 322));
    const std::pair<size_t, std::string_view> fixed[] = {
        {0, "glActiveShaderProgram"},   {132, "glCreateProgram"},        {794, "glSampleCoverage"},
        {1020, "glMultiTexCoord1bOES"}, {1028, "glSampleCoverageOES"},   {1042, "glVertex4bvOES"},
        {1043, "glCropTextureQVX"},     {1044, "glCropRenderbufferQVX"},
    };
    for (const auto& [index, name] : fixed) EXPECT_EQ(gl[index], name) << index;

    // The GLES 1.x names stand in the same order, so that one walk over both lists fills the table.
    size_t index = 0;
    for (const char* name : gl1) {
        while (index < gl.size() && std::strcmp(gl[index], name) != 0) ++index;
        ASSERT_LT(index++, gl.size()) << name << " is out of place";
    }
    EXPECT_EQ(index, gl.size());

    // Every name in its place: a renamed, moved or swapped row changes these, and the platform's
    // order is not ours to change. Bring them up to date only for a row that was wrong.
    EXPECT_EQ(digestOf(egl), 0x1024661f5ef7cd04u);
    EXPECT_EQ(digestOf(gl), 0x5320fbe655c2f15au);
    EXPECT_EQ(digestOf(gl1), 0xadce360191a0ad19u);

    std::set<std::string_view> distinct(egl.begin(), egl.end());
    distinct.insert(gl.begin(), gl.end());
    EXPECT_EQ(distinct.size(), egl.size() + gl.size());
    EXPECT_FALSE(distinct.contains("eglIsPluginLoadedTAVI"));
}

}  // namespace
