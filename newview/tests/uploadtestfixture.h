#pragma once

// What upload tests share: a disk cache and a temporary directory in a fresh
// folder, and upload services that record what an upload asks of the rest
// of the viewer.

#include "xeuploadservices.h"

#include "xedir_linux.h"
#include "xediskcache.h"
#include "xelogcapture.h"
#include "xesdserialize.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

class UploadTempDir : public XeDir_Linux
{
public:
    explicit UploadTempDir(const std::string& dir) { mTempDir = dir; }
};

struct RecordedServices
{
    bool disconnected = false;
    XeUUID session = XeUUID::generateNewID();
    XeUUID agent = XeUUID::generateNewID();
    XeUUID uploadFolder = XeUUID::generateNewID();
    std::map<XeUUID, XePointer<XeInventoryItem>> items;
    std::vector<XePointer<XeInventoryItem>> updated;
    int observerNotices = 0;
    std::vector<std::pair<std::string, XeSD>> notices;
    std::vector<XeSD> snapshotMessages;
    std::vector<XeUUID> shownItems;
    int balanceRequests = 0;
    int dialogsOpen = 0;
    bool snapshotShown = false;
    bool snapshotWorking = false;
    std::string convertedBytes = "converted";

    void install()
    {
        XeUploadServices s;
        s.isDisconnected = [this] { return disconnected; };
        s.secureSessionId = [this] { return session; };
        s.agentId = [this] { return agent; };
        s.uploadFolder = [this](std::int32_t) { return uploadFolder; };
        s.getItem = [this](const XeUUID& id)
        {
            const auto it = items.find(id);
            return it == items.end() ? XePointer<XeInventoryItem>() : it->second;
        };
        s.updateItem = [this](const XePointer<XeInventoryItem>& item) { updated.push_back(item); };
        s.notifyObservers = [this] { ++observerNotices; };
        s.showItemInInventory = [this](const XeUUID& id) { shownItems.push_back(id); };
        s.notify = [this](const std::string& name, const XeSD& args) { notices.emplace_back(name, args); };
        s.translate = [](const std::string& name) {
            return name == "UnknownFileExtension" ? std::string("Unknown file extension .%s")
                                                  : "<" + name + ">";
        };
        s.openUploadDialog = [this](const std::string&) { ++dialogsOpen; };
        s.closeUploadDialog = [this] { --dialogsOpen; };
        s.requestMoneyBalance = [this] { ++balanceRequests; };
        s.snapshotFloaterShown = [this] { return snapshotShown; };
        s.snapshotFloaterWorking = [this] { return snapshotWorking; };
        s.notifySnapshotFloater = [this](const XeSD& message) { snapshotMessages.push_back(message); };
        auto write = [this](const std::string& dest)
        { std::ofstream(dest, std::ios::binary) << convertedBytes; };
        s.createUploadFile = [write](const std::string&, const std::string& dest, std::int8_t, std::int32_t)
        {
            write(dest);
            return true;
        };
        s.encodeVorbisFile = [write](const std::string&, const std::string& dest)
        {
            write(dest);
            return std::int32_t{0};
        };
        s.convertAnimation = [write](const XeUUID&, const std::vector<std::uint8_t>&, const std::string& dest)
        {
            write(dest);
            return XeUploadServices::ANIM_OK;
        };
        XeUploadServices::set(std::move(s));
    }
};

class UploadTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        if (XeDiskCache::wasDeleted())
        {
            GTEST_SKIP() << "the disk cache can be made once per process: run each test on its own";
        }
        ASSERT_TRUE(mDir.create("upload"));
        std::filesystem::create_directories(mDir.path("tmp"));
        mTempDir = std::make_unique<UploadTempDir>(mDir.path("tmp"));
        mPreviousDir = gDirectoryp;
        gDirectoryp = mTempDir.get();
        XeDiskCache::initParamSingleton(mDir.path("cache"), 1 << 24, false);
        mServices.install();
    }

    void TearDown() override
    {
        if (!mTempDir)
        {
            return;
        }
        XeUploadServices::set({});
        XeDiskCache::deleteSingleton();
        gDirectoryp = mPreviousDir;
        LogCaptureTest::TearDown();
    }

    static std::string cached(const XeUUID& id, XeAssetType::EType type)
    {
        std::ifstream in(XeDiskCache::cacheFilePath(id, type), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = mDir.path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    TempTestDir mDir;
    std::unique_ptr<UploadTempDir> mTempDir;
    XeDir* mPreviousDir = nullptr;
    RecordedServices mServices;
};
