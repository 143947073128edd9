#include "uploadscenario.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string kBase = "http://127.0.0.1:4242";

httpstand::Request post(const std::string& target, const std::string& body = "x")
{
    httpstand::Request request;
    request.method = "POST";
    request.target = target;
    request.body = body;
    return request;
}

// The uploader path named by a first reply's body.
std::string uploaderPath(const std::string& body)
{
    const std::size_t at = body.find(kBase);
    if (at == std::string::npos)
    {
        return std::string();
    }
    const std::size_t start = at + kBase.size();
    return body.substr(start, body.find('<', start) - start);
}
} // namespace

TEST(UploadScenario, EachUploaderUrlTakesOneUploadAndGetsTheFinalReply)
{
    httpstand::Scenario scenario = httpstand::upload(kBase);
    const httpstand::Reply first = scenario(post("/cap/newitem"));
    EXPECT_EQ(first.status, 200);
    const std::string path = uploaderPath(first.body);
    ASSERT_EQ(path.rfind(httpstand::UPLOADER_PATH, 0), 0u) << first.body;
    EXPECT_NE(uploaderPath(scenario(post("/cap/newitem")).body), path) << "a fresh URL each time";

    const httpstand::Reply final_reply = scenario(post(path, "bytes"));
    EXPECT_EQ(final_reply.status, 200);
    EXPECT_NE(final_reply.body.find("<string>complete</string>"), std::string::npos);
    EXPECT_EQ(scenario(post(path, "bytes")).status, 404) << "a used URL is gone";
    EXPECT_EQ(scenario(post(std::string(httpstand::UPLOADER_PATH) + "99")).status, 404);
}

TEST(UploadScenario, FirstRepliesCanFailOrNameNoUploader)
{
    httpstand::UploadOptions options;
    options.giveUploader = false;
    options.firstExtra = "<key>new_asset</key><uuid>0b8e9b0c-54a1-4c1e-9a3a-3f0b6d2c7e11</uuid>";
    const httpstand::Reply plain = httpstand::upload(kBase, options)(post("/cap"));
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body.find("uploader"), std::string::npos);
    EXPECT_NE(plain.body.find("new_asset"), std::string::npos);

    options.firstStatus = 404;
    options.giveUploader = true;
    EXPECT_EQ(httpstand::upload(kBase, options)(post("/cap")).status, 404);

    httpstand::Request get = post("/cap");
    get.method = "GET";
    EXPECT_EQ(httpstand::upload(kBase)(get).status, 405);
}
