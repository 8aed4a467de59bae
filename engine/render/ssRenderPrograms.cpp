/*
 * Compiles and holds the engine's seven programs. Four are colour conversions with hue, contrast,
 * brightness and saturation uniforms; three are fixed programs for output packing, interlacing and
 * the overlay. Load releases any old programs, then loads the programs in order and sets their
 * uniforms while each one is in use. UseColour uploads the shared adjustment values to a
 * conversion only when its dirty flag is set, and each Use call sets that pass's per-draw uniform.
 * Release deletes the programs and zeroes their handles, so Load can run again in a new context.
 */
#include "engine/render/ssRenderPrograms.h"

#include "engine/display/ssDisplayGL.h"
#include "engine/display/ssShader.h"
#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

namespace {

int32_t uniform(uint32_t program, const char* name)
{
    return glGetUniformLocation(program, name);
}

} // namespace

void ssRenderPrograms::Release()
{
    for (ssColourProgram* p : {&yuv2In_, &yuv2Card_, &deinterlaceEven_, &deinterlaceOdd_}) {
        if (p->program) {
            ssGLDriverCheckScoped("programs freed");
            glDeleteProgram(p->program);
        }
        *p = ssColourProgram{};
    }
    for (uint32_t* program : {&yuv2Out_, &interlace_, &rgb2yuv_}) {
        if (*program) {
            ssGLDriverCheckScoped("programs freed");
            glDeleteProgram(*program);
        }
        *program = 0;
    }
}

int32_t ssRenderPrograms::Load(ssDisplayGL& display)
{
    ssGLDriverCheckScoped("programs made");
    Release();
    auto load = [&display](const char* name, uint32_t* program) {
        ssShader shader;
        const int32_t error = display.LoadShader(&shader, name);
        *program = shader.program;
        // The shaders go with the program when it is deleted.
        if (shader.vertexShader)
            glDeleteShader(shader.vertexShader);
        if (shader.fragmentShader)
            glDeleteShader(shader.fragmentShader);
        return error;
    };
    // Loads a program and sets its sampler to texture unit `unit`, leaving it in use.
    auto loadSampling = [&](const char* name, uint32_t* program, const char* sampler, int32_t unit) {
        const int32_t error = load(name, program);
        if (error == 0) {
            glUseProgram(*program);
            // glUniform applies to the program in use, so the sampler is set right after
            // glUseProgram.
            glUniform1i(uniform(*program, sampler), unit);
        }
        return error;
    };
    // Sets a float uniform of the program in use to its first value; its location.
    auto initial = [](uint32_t program, const char* name, float value) {
        const int32_t location = uniform(program, name);
        // A location of -1, for a uniform the program lacks, makes glUniform1f do nothing, and
        // that same location is what gets kept.
        glUniform1f(location, value);
        return location;
    };
    // A conversion with its colour adjustment neutral.
    auto loadAdjusted = [&](const char* name, ssColourProgram* p) {
        if (loadSampling(name, &p->program, "texUnitY", 0) != 0)
            return false;
        p->cosHue = initial(p->program, "cosHue", 1.0f);
        p->sinHue = initial(p->program, "sinHue", 0.0f);
        p->contrast = initial(p->program, "contrast", 1.0f);
        p->brightness = initial(p->program, "brightness", 0.0f);
        p->saturation = initial(p->program, "saturation", 1.0f);
        // The dirty flag makes the first UseColour load the renderer's current adjustment values
        // instead of the neutral ones.
        p->dirty = true;
        return true;
    };
    int32_t error = loadSampling("YUV2Out", &yuv2Out_, "inputTex", 0);
    if (error != 0)
        return error;
    yuv2OutXInc_ = initial(yuv2Out_, "xInc", 1.5f);
    if (!loadAdjusted("YUV2In", &yuv2In_) || !loadAdjusted("DeinterlaceEven", &deinterlaceEven_)
        || !loadAdjusted("DeinterlaceOdd", &deinterlaceOdd_)) {
        glUseProgram(0);
        return 0;
    }
    // Without it card frames take the two passes through the intermediate.
    if (!loadAdjusted("YUV2Card", &yuv2Card_)) {
        // A partly loaded YUV2Card is deleted, so a zero handle is the one sign that it is absent.
        if (yuv2Card_.program)
            glDeleteProgram(yuv2Card_.program);
        yuv2Card_ = ssColourProgram{};
    }
    // Interlace reads inputTex0 from unit 1 and inputTex1 from unit 0, so its pass must bind its
    // two frames to those units.
    if ((error = loadSampling("Interlace", &interlace_, "inputTex0", 1)) != 0)
        return error;
    // Interlace is still the program in use from loadSampling, so this sampler assignment reaches
    // it.
    glUniform1i(uniform(interlace_, "inputTex1"), 0);
    interlaceXInc_ = initial(interlace_, "xInc", 1.5f);
    if ((error = loadSampling("RGB2YUV601", &rgb2yuv_, "inputTex", 0)) != 0)
        return error;
    rgb2yuvAlpha_ = initial(rgb2yuv_, "alpha", 1.0f);
    glUseProgram(0);
    return 0;
}

void ssRenderPrograms::UseColour(ssColourProgram& p)
{
    glUseProgram(p.program);
    // Uniform values belong to each program, so every conversion keeps its own dirty flag.
    // Changing the shared values must set each flag again for them to take effect.
    if (p.dirty) {
        glUniform1f(p.cosHue, cosHue_);
        glUniform1f(p.sinHue, sinHue_);
        glUniform1f(p.saturation, saturation_);
        glUniform1f(p.brightness, brightness_);
        glUniform1f(p.contrast, contrast_);
        p.dirty = false;
    }
}

void ssRenderPrograms::UseOutput(float xInc)
{
    glUseProgram(yuv2Out_);
    // xInc is set on every use, since the program keeps whatever value the previous pass left.
    glUniform1f(yuv2OutXInc_, xInc);
}

void ssRenderPrograms::UseInterlace(float xInc)
{
    glUseProgram(interlace_);
    glUniform1f(interlaceXInc_, xInc);
}

void ssRenderPrograms::UseImage(float alpha)
{
    glUseProgram(rgb2yuv_);
    // alpha is the overlay's opacity for this frame, set on every use.
    glUniform1f(rgb2yuvAlpha_, alpha);
}
