#include "xeuploadservices.h"

#include "xeerror.h"

#include <mutex>

namespace
{
XeUploadServices withDefaults(XeUploadServices s)
{
    auto fill = [](auto& slot, auto fallback)
    {
        if (!slot)
        {
            slot = fallback;
        }
    };
    fill(s.isDisconnected, [] { return true; });
    fill(s.secureSessionId, [] { return XeUUID::null; });
    fill(s.agentId, [] { return XeUUID::null; });
    fill(s.timeCorrected, [] { return std::time(nullptr); });
    fill(s.uploadFolder, [](std::int32_t) { return XeUUID::null; });
    fill(s.getItem, [](const XeUUID&) { return XePointer<XeInventoryItem>(); });
    fill(s.updateItem, [](const XePointer<XeInventoryItem>&) {});
    fill(s.notifyObservers, [] {});
    fill(s.showItemInInventory, [](const XeUUID&) {});
    fill(s.refreshSelection, [] {});
    fill(s.createUploadFile,
         [](const std::string&, const std::string&, std::int8_t, std::int32_t)
         {
             XE_WARNS_ONCE("Upload") << "No image conversion installed";
             return false;
         });
    fill(s.encodeVorbisFile,
         [](const std::string&, const std::string&)
         {
             XE_WARNS_ONCE("Upload") << "No sound encoder installed";
             return std::int32_t{1};
         });
    fill(s.convertAnimation,
         [](const XeUUID&, const std::vector<std::uint8_t>&, const std::string&)
         {
             XE_WARNS_ONCE("Upload") << "No animation conversion installed";
             return XeUploadServices::ANIM_READ_FAILED;
         });
    fill(s.imageLastError, [] { return std::string("No Error"); });
    fill(s.translate, [](const std::string& name) { return name; });
    fill(s.notify, [](const std::string&, const XeSD&) {});
    fill(s.openUploadDialog, [](const std::string&) {});
    fill(s.closeUploadDialog, [] {});
    fill(s.requestMoneyBalance, [] {});
    fill(s.snapshotFloaterShown, [] { return false; });
    fill(s.snapshotFloaterWorking, [] { return false; });
    fill(s.notifySnapshotFloater, [](const XeSD&) {});
    return s;
}

XeUploadServices& installed()
{
    static XeUploadServices services = withDefaults({});
    return services;
}
} // namespace

const XeUploadServices& XeUploadServices::get()
{
    return installed();
}

void XeUploadServices::set(XeUploadServices services)
{
    installed() = withDefaults(std::move(services));
}
