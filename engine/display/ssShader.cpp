/*
 * Builds a GL program from vertex and fragment source into a scratch ssShader. On any failure, the
 * objects made so far are deleted, so the caller's ssShader is written only on success. Every
 * failure is logged through ssMessage and returns the GL error code, or -1 when GL reports none.
 * ssDeleteShader deletes whichever of the three names are nonzero and zeroes the struct.
 */
#include "engine/display/ssShader.h"

#include "engine/base/ssMessage.h"
#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

#include <string>

namespace {

// The info log length counts the terminating null, so a length of 1 or less means the log is
// empty.
void logInfo(GLuint object, bool program)
{
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return;
    std::string text(static_cast<size_t>(length), '\0');
    program ? glGetProgramInfoLog(object, length, nullptr, text.data())
            : glGetShaderInfoLog(object, length, nullptr, text.data());
    ssMessage(2, "%s", text.c_str());
}

// The GL error when there is one, else -1: a failed compile or link must never read as success.
int32_t failure(const char* message)
{
    // The error is read before logging. For example, a pending GL_INVALID_OPERATION returns its
    // enum value, and no error returns -1, so the result is never 0.
    const GLenum error = glGetError();
    ssMessage(2, "%s", message);
    return error != GL_NO_ERROR ? static_cast<int32_t>(error) : -1;
}

int32_t compile(GLuint shader, const char* source, const char* loadMessage, const char* compileMessage)
{
    glShaderSource(shader, 1, &source, nullptr);
    if (glGetError() != GL_NO_ERROR)
        return failure(loadMessage);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        const int32_t result = failure(compileMessage);
        logInfo(shader, false);
        return result;
    }
    return 0;
}

} // namespace

int32_t ssCompileShader(ssShader* shader, const char* vertexSource, const char* fragmentSource)
{
    ssGLDriverCheckScoped("shader made");
    // Each step below checks glGetError, so an error left by earlier GL work would otherwise be
    // blamed on this build.
    if (const GLenum pending = glGetError(); pending != GL_NO_ERROR) {
        ssMessage(2, "Pending GL Error Cleared. %i", static_cast<int>(pending));
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    ssShader made;
    int32_t result = 0;
    // made holds only the objects created so far, with the rest still zero, so fail deletes just
    // those.
    auto fail = [&](int32_t code) {
        ssDeleteShader(&made);
        return code;
    };
    made.vertexShader = glCreateShader(GL_VERTEX_SHADER);
    if (made.vertexShader == 0)
        return fail(failure("Shader Error:Create VS"));
    made.fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    if (made.fragmentShader == 0)
        return fail(failure("Shader Error:Create FS"));
    if ((result = compile(made.vertexShader, vertexSource, "Shader Error:Load VS", "Shader Error:Compile VS")) != 0)
        return fail(result);
    if ((result = compile(made.fragmentShader, fragmentSource, "Shader Error:Load FS", "Shader Error:Compile FS")) != 0)
        return fail(result);
    made.program = glCreateProgram();
    glAttachShader(made.program, made.vertexShader);
    if (glGetError() != GL_NO_ERROR)
        return fail(failure("Shader Error:Attach VS"));
    glAttachShader(made.program, made.fragmentShader);
    if (glGetError() != GL_NO_ERROR)
        return fail(failure("Shader Error:Attach FS"));
    glLinkProgram(made.program);
    GLint linked = GL_FALSE;
    glGetProgramiv(made.program, GL_LINK_STATUS, &linked);
    // The query error is checked before linked, because a failed query leaves linked at GL_FALSE
    // and would be reported as a link failure.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        ssMessage(2, "Shader Error:glGetProgramiv = %X", static_cast<unsigned>(error));
        return fail(static_cast<int32_t>(error));
    }
    if (linked != GL_TRUE) {
        result = failure("Shader Error:glLinkProgram");
        logInfo(made.program, true);
        return fail(result);
    }
    *shader = made;
    return 0;
}

void ssDeleteShader(ssShader* shader)
{
    // Each name is deleted only when it is nonzero, and the struct is zeroed afterwards, so a
    // second delete makes no GL call.
    if (shader->program || shader->vertexShader || shader->fragmentShader)
        ssGLDriverCheckScoped("shader freed");
    if (shader->program)
        glDeleteProgram(shader->program);
    if (shader->vertexShader)
        glDeleteShader(shader->vertexShader);
    if (shader->fragmentShader)
        glDeleteShader(shader->fragmentShader);
    *shader = ssShader{};
}
