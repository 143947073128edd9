#pragma once

// What an upload reaches outside the asset code: the session, the agent's
// inventory, the conversions of images, sounds and animations, the
// notifications and the floaters that show an upload's progress. Start-up
// installs the real calls; until a service is installed its default here
// answers (a disconnected viewer, no inventory, conversions that fail, texts
// named by their keys), so that an upload is complete and testable on its own.

#include "xeinventory.h"
#include "xepointer.h"
#include "xesd.h"
#include "xeuuid.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

struct XeUploadServices
{
    // Session.
    std::function<bool()> isDisconnected;
    std::function<XeUUID()> secureSessionId;
    std::function<XeUUID()> agentId;
    // The server-corrected wall clock, seconds since the epoch.
    std::function<std::time_t()> timeCorrected;

    // Inventory: the agent's upload folder for a folder type (which may be an
    // asset type's folder), the model's items and its observers.
    std::function<XeUUID(std::int32_t folder_type)> uploadFolder;
    std::function<XePointer<XeInventoryItem>(const XeUUID& item_id)> getItem;
    std::function<void(const XePointer<XeInventoryItem>& item)> updateItem;
    std::function<void()> notifyObservers;
    // Opens an inventory panel on the new item, keeping the keyboard focus.
    std::function<void(const XeUUID& item_id)> showItemInInventory;
    // Dialogs that show what is selected in world.
    std::function<void()> refreshSelection;

    // Conversions into the staged format, written to dest_file.
    std::function<bool(const std::string& src_file, const std::string& dest_file, std::int8_t codec,
                       std::int32_t max_side)>
        createUploadFile;
    // 0 success, 2 the destination could not be opened, anything else failed.
    std::function<std::int32_t(const std::string& src_file, const std::string& dest_file)> encodeVorbisFile;
    enum AnimationResult
    {
        ANIM_OK,
        ANIM_READ_FAILED,
        ANIM_SAVE_FAILED
    };
    // Reads an animation file's bytes as a motion for the asset id on the
    // agent's own avatar and saves it in the upload format.
    std::function<AnimationResult(const XeUUID& asset_id, const std::vector<std::uint8_t>& data,
                                  const std::string& dest_file)>
        convertAnimation;
    // The image library's last error text.
    std::function<std::string()> imageLastError;

    // User interface.
    std::function<std::string(const std::string& name)> translate;
    std::function<void(const std::string& name, const XeSD& substitutions)> notify;
    std::function<void(const std::string& text)> openUploadDialog;
    std::function<void()> closeUploadDialog;
    std::function<void()> requestMoneyBalance;
    // The "snapshot" floater: shown, in its working state, and told a result.
    std::function<bool()> snapshotFloaterShown;
    std::function<bool()> snapshotFloaterWorking;
    std::function<void(const XeSD& message)> notifySnapshotFloater;

    // The installed services with a default in every empty slot.
    static const XeUploadServices& get();
    static void set(XeUploadServices services);
};
