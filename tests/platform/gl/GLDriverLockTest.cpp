// GL work one thread at a time on a software driver: which drivers count as software, that the
// scope excludes other threads and nests on one, and that work outside it is counted.
#include "platform/gl/ssGLDriverLock.h"
#include "platform/gl/ssGLContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Threads of the process that the software driver started to rasterise on.
int rasteriserThreads()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.rfind("llvmpipe", 0) == 0)
            ++count;
    }
    return count;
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

// The driver's rasteriser threads wrote to a finished draw's fence after the drawing thread had
// freed it: a draw is rasterised on the drawing thread, and no thread of the driver's is left to.
TEST(GLDriverLock, OnTheSoftwareDriverHereADrawIsRasterisedOnTheDrawingThread)
{
    auto context = ssGLContext::CreateEngineContext();
    ASSERT_TRUE(context);
    ssGLCurrent current(*context);
    ASSERT_TRUE(current.ok());
    const ssGLDriverScope scope;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_TRUE(renderer);
    if (!ssIsSoftwareRenderer(renderer))
        GTEST_SKIP() << "needs a software driver; this one is " << renderer;
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    EXPECT_EQ(rasteriserThreads(), 0) << "the driver rasterises on threads of its own";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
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
