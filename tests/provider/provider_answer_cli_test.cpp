// parlevo-provider-answer prints one JSON line for an answer body in a file.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "services/provider_answer.hpp"

namespace {

namespace message = parlevo::services::answer_message;

struct ToolRun {
    int exitCode;
    std::string output;
    bool operator==(const ToolRun&) const = default;
};

ToolRun runTool(const std::string& arguments)
{
    const std::string command = std::string(PARLEVO_PROVIDER_ANSWER) + " " + arguments + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {-1, {}};
    std::string output;
    std::array<char, 4096> buffer;
    for (std::size_t read; (read = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        output.append(buffer.data(), read);
    const int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class ProviderAnswerTool : public testing::Test {
protected:
    // A file holding `body`, named for the case.
    std::string bodyFile(const std::string& name, const std::string& body)
    {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << body;
        return path.string();
    }

    void SetUp() override
    {
        folder_ = std::filesystem::path(testing::TempDir()) /
                  ("provider-answer-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

private:
    std::filesystem::path folder_;
};

TEST_F(ProviderAnswerTool, PrintsOneLineForEachProvidersAnswer)
{
    struct Case {
        std::string arguments;
        std::string body;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"openai gpt-4o {} --stream",
         "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"lo.\"},\"finish_reason\":\"stop\"}]}\n\n"
         "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":200000,\"completion_tokens\":100000,\"total_tokens\":300000}}\n\n"
         "data: [DONE]\n\n",
         R"({"text":"Hello.","usage":{"promptTokens":200000,"completionTokens":100000,"totalTokens":300000},"cost":1.5})"},
        {"gemini gemini-2.5-pro {}",
         R"({"candidates":[{"content":{"parts":[{"text":"Hola \"amigo\"."}]},"finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":800000,"candidatesTokenCount":100000}})",
         R"({"text":"Hola \"amigo\".","usage":{"promptTokens":800000,"completionTokens":100000,"totalTokens":900000},"cost":2})"},
        {"gemini gemini-2.5-flash {}",
         R"({"candidates":[{"content":{"parts":[{"text":"Their going"}]},"finishReason":"MAX_TOKENS"}],"usageMetadata":{"promptTokenCount":1000000,"candidatesTokenCount":0}})",
         R"({"error":")" + std::string(message::kOutputLimit) +
             R"(","usage":{"promptTokens":1000000,"completionTokens":0,"totalTokens":1000000},"cost":0.3})"},
        {"compatible llama3 {}", R"({"choices":[{"message":{"content":"<think>x</think> Done"}}]})",
         R"({"text":"Done","usage":null,"cost":null})"},
        {"compatible llama3 {} --stream",
         "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":1}}\n\n",
         R"({"error":")" + std::string(message::kCutOff) + R"(","usage":null,"cost":null})"},
        {"compatible llama3 {} --status 404", R"({"error":"model not found"})",
         R"({"error":"The server answered with status 404. Check the server address and the model name in Settings. The server said: \"model not found\"","usage":null,"cost":null})"},
        {"openai unpriced-model {}", R"({"choices":[{"message":{"content":"Hi"}}],"usage":{"prompt_tokens":1,"completion_tokens":1}})",
         R"({"text":"Hi","usage":{"promptTokens":1,"completionTokens":1,"totalTokens":2},"cost":null})"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].arguments);
        std::string arguments = cases[i].arguments;
        arguments.replace(arguments.find("{}"), 2, bodyFile("body" + std::to_string(i), cases[i].body));
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, cases[i].line + "\n");
    }
}

TEST_F(ProviderAnswerTool, RefusesWhatItCannotRead)
{
    const std::string body = bodyFile("body", "{}");
    for (const std::string& arguments : std::vector<std::string>{"mistral m " + body, "openai m", "openai m " + body + " --status x", "openai m " + body + " extra"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(runTool(arguments), (ToolRun{2, ""}));
    }
    EXPECT_EQ(runTool("openai m " + body + ".missing").exitCode, 1);
}

} // namespace
