#include "plugin/module.h"

#include "filetype/checker.h"
#include "plugin/content_fields.h"
#include "plugin/drive_factory.h"
#include "plugin/plugin.h"
#include "recovery/recovery.h"
#include "settings/settings.h"
#ifndef _WIN32
#include "media/volume_probe.h"
#include "platform/posix/volume_table.h"
#endif

namespace {

#ifndef _WIN32
// Without Windows the drive letters are images: the media layer tells what
// the system would report of their file systems.
struct VolumeProbeSetter {
    VolumeProbeSetter() { platform::posix::SetVolumeProbe(&media::ProbeVolume); }
} gVolumeProbeSetter;
#endif

// One translation unit holds them all, so that they are made in this order
// and destroyed in the reverse one.
HostCallbacks gCallbacks;
CFsPluginAdapter gAdapter(gCallbacks);
CPluginSettings gSettings;
CDriveInfoFactory gDriveFactory;
CRecovery gRecovery;
CFTChecker gFileTypeChecker(CFTChecker::Role::Module);
CFsKVRPlugin gPlugin(&gSettings, &gDriveFactory, &gRecovery);
CContentFields gContentFields(gPlugin);
std::recursive_mutex gRequestLock;

}  // namespace

HostCallbacks& ModuleCallbacks() { return gCallbacks; }
CFsPluginAdapter& ModuleAdapter() { return gAdapter; }
CPluginSettings& ModuleSettings() { return gSettings; }
CFsKVRPlugin& ModulePlugin() { return gPlugin; }
CContentFields& ModuleContentFields() { return gContentFields; }
std::recursive_mutex& ModuleRequestLock() { return gRequestLock; }
