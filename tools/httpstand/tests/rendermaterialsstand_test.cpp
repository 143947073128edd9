#include "rendermaterialsstand.h"

#include "xesdserialize.h"
#include "xesdzip.h"
#include "xetestloopback.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <unistd.h>

namespace
{
struct Answer
{
    int status = 0;
    XeSD payload; // the unzipped "Zipped" member
    bool unzipped = false;
};

std::string zippedXML(const XeSD& payload)
{
    const std::string zipped = zip_xesd(payload);
    XeSD body = XeSD::newMap();
    body["Zipped"] = XeSD::Binary(zipped.begin(), zipped.end());
    std::ostringstream out;
    XeSDSerialize::serialize(body, out, XeSDSerialize::SERIALIZE_XML);
    return out.str();
}

// One request on a fresh connection, read to the end of its body.
Answer exchange(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body)
{
    const int fd = xe_test_connect_loopback(port);
    const std::string request = method + " " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
    std::string in;
    char buf[4096];
    std::size_t want = std::string::npos;
    while (want == std::string::npos || in.size() < want)
    {
        const ssize_t got = recv(fd, buf, sizeof(buf), 0);
        if (got <= 0)
        {
            break;
        }
        in.append(buf, got);
        const std::size_t end = in.find("\r\n\r\n");
        const std::size_t length = in.find("Content-Length: ");
        if (end != std::string::npos && length != std::string::npos && want == std::string::npos)
        {
            want = end + 4 + std::stoul(in.substr(length + 16));
        }
    }
    close(fd);
    Answer answer;
    answer.status = std::stoi(in.substr(9, 3));
    const std::size_t end = in.find("\r\n\r\n");
    XeSD parsed;
    std::istringstream text(in.substr(end + 4));
    if (XeSDSerialize::deserialize(parsed, text))
    {
        const XeSD::Binary& zipped = parsed.at("Zipped").toBinary();
        answer.unzipped = unzip_xesd(answer.payload, zipped.data(), std::int32_t(zipped.size())) == UNZIP_OK;
    }
    return answer;
}

std::string id(char fill)
{
    return std::string(16, fill);
}

XeSD material(int exponent)
{
    XeSD m = XeSD::newMap();
    m["SpecExp"] = exponent;
    return m;
}

XeSD idList(std::initializer_list<std::string> ids)
{
    XeSD list = XeSD::newArray();
    for (const auto& i : ids)
    {
        list.pushBack(XeSD::Binary(i.begin(), i.end()));
    }
    return list;
}
} // namespace

TEST(RenderMaterialsStand, AnswersGetWithAllAndPostWithTheKnownOnes)
{
    httpstand::RenderMaterialsStand stand;
    stand.addMaterial(id('a'), material(1));
    stand.addMaterial(id('b'), material(2));
    const std::string path = "/cap/RenderMaterials";

    Answer all = exchange(stand.port(), "GET", path, "");
    EXPECT_EQ(all.status, 200);
    ASSERT_TRUE(all.unzipped);
    ASSERT_EQ(all.payload.size(), 2u);
    EXPECT_EQ(all.payload.at(std::size_t(1)).at("Material").at("SpecExp").toInteger(), 2);

    Answer some = exchange(stand.port(), "POST", path, zippedXML(idList({id('b'), id('z')})));
    ASSERT_TRUE(some.unzipped);
    ASSERT_EQ(some.payload.size(), 1u);
    const XeSD::Binary& got = some.payload.at(std::size_t(0)).at("ID").toBinary();
    EXPECT_EQ(std::string(got.begin(), got.end()), id('b'));

    const auto log = stand.received();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[1].payload.size(), 2u);
}

TEST(RenderMaterialsStand, RecordsPutFacesAndHonoursItsSwitches)
{
    httpstand::RenderMaterialsStand stand;
    const std::string path = "/cap/RenderMaterials";
    XeSD face = XeSD::newMap();
    face["Face"] = 3;
    face["ID"] = 77;
    XeSD put = XeSD::newMap();
    put["FullMaterialsPerFace"] = XeSD::newArray();
    put["FullMaterialsPerFace"].pushBack(face);

    Answer stored = exchange(stand.port(), "PUT", path, zippedXML(put));
    ASSERT_TRUE(stored.unzipped);
    EXPECT_EQ(stored.payload.size(), 1u);
    ASSERT_EQ(stand.storedFaces().size(), 1u);
    EXPECT_EQ(stand.storedFaces()[0].at("ID").toInteger(), 77);

    stand.setCorruptZip(true);
    EXPECT_FALSE(exchange(stand.port(), "GET", path, "").unzipped);
    stand.setCorruptZip(false);

    stand.setFailureStatus("POST", 503);
    EXPECT_EQ(exchange(stand.port(), "POST", path, zippedXML(idList({}))).status, 503);
    EXPECT_EQ(exchange(stand.port(), "GET", path, "").status, 200);
    EXPECT_EQ(exchange(stand.port(), "GET", "/elsewhere", "").status, 404);
    EXPECT_EQ(stand.count("GET"), 3u);
    EXPECT_EQ(stand.count("POST"), 1u);
}
