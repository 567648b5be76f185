#include "imaging/ProfileFit.h"

#include <lcms2.h>

ProfileUse UseOfProfile(const std::string& icc, bool gray) {
    if (icc.empty())
        return ProfileUse::None;
    cmsHPROFILE profile = icc.size() <= 0xFFFFFFFFu
                              ? cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()))
                              : nullptr;
    if (!profile)
        return ProfileUse::Dropped;
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
    // A profile that opens may still be one Little CMS cannot build a transform from (its tags
    // damaged): a viewer would then ignore it or fail on the whole file.
    bool usable = false;
    if (space == cmsSigRgbData || space == cmsSigGrayData) {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM transform =
            cmsCreateTransform(profile, space == cmsSigRgbData ? TYPE_RGB_8 : TYPE_GRAY_8, lab,
                               TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        usable = transform != nullptr;
        if (transform)
            cmsDeleteTransform(transform);
        cmsCloseProfile(lab);
    }
    cmsCloseProfile(profile);
    const bool picture_kind = kind == cmsSigInputClass || kind == cmsSigDisplayClass ||
                              kind == cmsSigOutputClass || kind == cmsSigColorSpaceClass;
    if (!usable || !picture_kind)
        return ProfileUse::Dropped;
    if (gray == (space == cmsSigGrayData))
        return ProfileUse::Written;
    // The user made the picture gray: its colour profile no longer applies, as expected.
    return gray ? ProfileUse::None : ProfileUse::Dropped;
}
