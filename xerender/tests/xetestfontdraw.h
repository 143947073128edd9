#pragma once

// A fixture for text drawing: a current context with a bound program and
// the renderer's vertex buffer, FreeType set up, and a 12-point DejaVu Sans
// font at 96 DPI with its ASCII glyphs. The font statics are put back after
// each test.

#include "xefontgl.h"
#include "xerender.h"
#include "xetestfontfiles.h"
#include "xetestvertexbuffer.h"

#include <gtest/gtest.h>

class FontDrawTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        mProgram.mShader.mapUniforms();
        mProgram.mShader.bind();
        gGL.initVertexBuffer();
        XeFontManager::initClass();
        ASSERT_TRUE(mFont.loadFace(dejavu_font("DejaVuSans.ttf"), 12.f, 96.f, 96.f, false, 0));
        mFont.generateASCIIglyphs();
    }
    void TearDown() override
    {
        restoreStatics();
        mFont.setFontFreetype(nullptr);
        XeFontManager::cleanupClass();
        gGL.flush();
        gGL.shutdown();
        XeGLSLShader::unbind();
        VertexBufferTest::TearDown();
    }

    static void restoreStatics()
    {
        XeFontGL::sDisplayFont = true;
        XeFontGL::sScaleX = XeFontGL::sScaleY = 1.f;
        XeFontGL::sVertDPI = XeFontGL::sHorizDPI = 96.f;
        XeFontGL::sTextOrigin = {0, 0};
        XeFontGL::sResolutionGeneration = 0;
    }

    XeTestProgram mProgram{false};
    XeFontGL mFont;
    const XeColor4 mWhite{1.f, 1.f, 1.f, 1.f};
};
