// GLES 1.1: matrices, client arrays, fixed-point calls and a texture that changes between draws.

#include "tests/desktop/scenes/scene.h"

namespace TAVI::test {
namespace {

constexpr GLfixed kFixedOne = 1 << 16;

void drawBackground(int frame) {
    GLfloat corners[] = {-1, -1, 1, -1, 0, 0.02f * frame};
    GLubyte colours[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableClientState(GL_COLOR_ARRAY);
    poison(corners);
    poison(colours);
}

void drawTexturedSquare(int frame, GLfixed x) {
    auto texels = pattern(frame + x);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPatternSize, kPatternSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, texels.data());
    poison(texels);

    GLshort corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    GLubyte indices[] = {0, 1, 2, 2, 1, 3};
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, corners);
    glTexCoordPointer(2, GL_SHORT, 0, corners);
    glPushMatrix();
    glTranslatex(x, 0, 0);
    glRotatef(7.0f * frame, 0, 0, 1);
    glScalef(0.5f, 0.5f, 1);
    glColor4f(1, 0.8f, 1, 0.75f);
    glDrawElements(GL_TRIANGLES, std::size(indices), GL_UNSIGNED_BYTE, indices);
    glPopMatrix();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    poison(corners);
    poison(indices);
}

}  // namespace

std::string playFixedFunctionScene() {
    const HeadlessContext context(1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glClearColorx(0, kFixedOne / 4, kFixedOne / 2, kFixedOne);

    return animate(context, [](int frame) {
        glClear(GL_COLOR_BUFFER_BIT);
        drawBackground(frame);
        drawTexturedSquare(frame, -kFixedOne / 2);
        drawTexturedSquare(frame, kFixedOne / 2);
    });
}

}  // namespace TAVI::test
