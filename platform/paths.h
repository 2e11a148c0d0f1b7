#pragma once

// Places on the device. Open them through systemPath().
namespace TAVI::platform {

inline constexpr char kVendorLibraryDir[] = "/vendor/lib64/egl";
inline constexpr char kSystemLibraryDir[] = "/system/lib64/egl";
inline constexpr char kDevelopmentConfig[] = "/vendor/etc/tavi_dev.cfg";
inline constexpr char kUpdatedConfig[] = "/data/system/rdz/glt.cfg";

}  // namespace TAVI::platform
