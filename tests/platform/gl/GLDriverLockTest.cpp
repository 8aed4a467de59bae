// GL work one thread at a time on a software driver: which drivers count as software, that the
// scope excludes other threads and nests on one, and that work outside it is counted.
#include "platform/gl/ssGLDriverLock.h"
#include "platform/gl/ssGLContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Whether the driver of a context made current once serialises GL work.
bool driverIsSerialised()
{
    auto context = ssGLContext::CreateEngineContext();
    if (!context || !context->MakeCurrent())
        return false;
    context->DoneCurrent();
    return ssGLDriverSerialised();
}

} // namespace

TEST(GLDriverLock, SoftwareDriversAreKnownByName)
{
    EXPECT_TRUE(ssIsSoftwareRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(ssIsSoftwareRenderer("softpipe"));
    EXPECT_TRUE(ssIsSoftwareRenderer("Software Rasterizer"));
    EXPECT_TRUE(ssIsSoftwareRenderer(nullptr));
    EXPECT_FALSE(ssIsSoftwareRenderer("AMD Radeon RX 6800 (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)"));
    EXPECT_FALSE(ssIsSoftwareRenderer("Mesa Intel(R) UHD Graphics 630 (CFL GT2)"));
    EXPECT_FALSE(ssIsSoftwareRenderer("NVIDIA GeForce RTX 3060/PCIe/SSE2"));
}

TEST(GLDriverLock, OnTheSoftwareDriverHereGLWorkIsSerialised)
{
    auto context = ssGLContext::CreateEngineContext();
    ASSERT_TRUE(context);
    ssGLCurrent current(*context);
    ASSERT_TRUE(current.ok());
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_TRUE(renderer);
    if (!ssIsSoftwareRenderer(renderer))
        GTEST_SKIP() << "needs a software driver; this one is " << renderer;
    EXPECT_TRUE(ssGLDriverSerialised());
}

// The driver's rasteriser threads let go of a finished draw's fence after the drawing thread can
// see it done, and the drawing thread frees it: no draw may be left to them when the next draw goes
// to another framebuffer, nor when a scope ends.
TEST(GLDriverLock, OnTheSoftwareDriverNoDrawIsLeftToTheDriversThreadsAtATargetChangeOrAScopesEnd)
{
    auto context = ssGLContext::CreateEngineContext();
    ASSERT_TRUE(context);
    ssGLCurrent current(*context);
    ASSERT_TRUE(current.ok());
    GLuint textures[2] = {};
    GLuint framebuffers[2] = {};
    GLsync drawnInto[2] = {};
    GLenum firstAtTheChange = 0;
    {
        const ssGLDriverScope scope;
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        ASSERT_TRUE(renderer);
        if (!ssIsSoftwareRenderer(renderer))
            GTEST_SKIP() << "needs a software driver; this one is " << renderer;
        glGenTextures(2, textures);
        glGenFramebuffers(2, framebuffers);
        for (int target = 0; target < 2; ++target) {
            // Large enough that the driver's threads are still at it when the drawing thread goes on.
            glBindTexture(GL_TEXTURE_2D, textures[target]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4096, 4096, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, framebuffers[target]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[target], 0);
        }
        for (int target = 0; target < 2; ++target) {
            ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, framebuffers[target]);
            if (target == 1)
                firstAtTheChange = glClientWaitSync(drawnInto[0], 0, 0);
            for (int i = 0; i < 4; ++i) {
                glClearColor(0.25f * i, 0.5f, 0.75f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                glFlush(); // one draw after another handed to the driver's threads
            }
            drawnInto[target] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            ASSERT_TRUE(drawnInto[target]);
        }
    }
    const ssGLDriverScope scope;
    EXPECT_EQ(firstAtTheChange, static_cast<GLenum>(GL_ALREADY_SIGNALED))
        << "the next draw went to another framebuffer with a draw still being rasterised";
    EXPECT_EQ(glClientWaitSync(drawnInto[1], 0, 0), static_cast<GLenum>(GL_ALREADY_SIGNALED))
        << "the scope ended with a draw still being rasterised";
    for (GLsync drawn : drawnInto)
        glDeleteSync(drawn);
    ssGLDriverBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, textures);
}

TEST(GLDriverLock, AScopeKeepsOtherThreadsOutUntilItEndsAndNestsOnItsOwnThread)
{
    if (!driverIsSerialised())
        GTEST_SKIP() << "the driver locks for itself (or no context could be made)";
    EXPECT_FALSE(ssGLDriverScope::Held());
    std::atomic<bool> trying{false};
    std::atomic<bool> entered{false};
    std::thread other;
    {
        const ssGLDriverScope outer;
        {
            const ssGLDriverScope inner; // no deadlock with itself
            EXPECT_TRUE(ssGLDriverScope::Held());
        }
        EXPECT_TRUE(ssGLDriverScope::Held());
        other = std::thread([&] {
            trying.store(true);
            const ssGLDriverScope scope;
            entered.store(true);
        });
        while (!trying.load())
            std::this_thread::yield();
        // Can only pass wrongly (the other thread not yet at its scope), never fail wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered.load()) << "another thread got in while the scope was held";
    }
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_FALSE(ssGLDriverScope::Held());
}

TEST(GLDriverLock, GLWorkOutsideAScopeIsCountedAndWorkInsideIsNot)
{
    if (!driverIsSerialised())
        GTEST_SKIP() << "the driver locks for itself (or no context could be made)";
    const long before = ssGLDriverUnscopedCount();
    {
        const ssGLDriverScope scope;
        ssGLDriverCheckScoped("a test's scoped work");
    }
    EXPECT_EQ(ssGLDriverUnscopedCount(), before);
    ssGLDriverCheckScoped("a test's unscoped work");
    ssGLDriverCheckScoped("a test's unscoped work");
    EXPECT_EQ(ssGLDriverUnscopedCount(), before + 2);
}
