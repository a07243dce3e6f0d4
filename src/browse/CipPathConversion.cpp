// Browse paths become CIP path text through the host library's target functions.
#include <algorithm>
#include <cstring>
#include <string>

#include "binding/ProviderImpl.h"
#include "browse/TargetHandles.h"
#include "platform/CodePage.h"
#include "text/HostText.h"

namespace VeskWrapper {
namespace {

constexpr std::size_t kServerNameBytes = 64;
constexpr std::size_t kDriverNameBytes = 16;
constexpr std::size_t kCipPathChars = 1024;
constexpr std::uint32_t kTargetFlags = 1;

// Writes "DRIVER!" then " n" for each route byte, terminated; an odd count drops its last
// byte. A 15-character driver name and 140 route bytes take at most 576 of the kCipPathChars
// characters; a text that would not fit is not written (false).
bool writeCipPathText(const std::u16string& driverName, const dtsa_type& dtsa, char16_t* out) {
    // Read by value: the packed record's count is not aligned for a reference to it.
    const std::int32_t recorded = dtsa.routeByteCount;
    std::int32_t count = std::clamp<std::int32_t>(recorded, 0, DTL_DTSA_MAX_ROUTE);
    count -= count % 2;
    constexpr std::size_t kMostPerByte = 4;  // " 255"
    if (driverName.size() + 1 + kMostPerByte * static_cast<std::size_t>(count) >= kCipPathChars) {
        return false;
    }
    out = std::copy(driverName.begin(), driverName.end(), out);
    *out++ = u'!';
    for (std::int32_t i = 0; i < count; ++i) {
        const unsigned value = dtsa.route[i];
        *out++ = u' ';
        if (value >= 100) {
            *out++ = static_cast<char16_t>(u'0' + value / 100);
        }
        if (value >= 10) {
            *out++ = static_cast<char16_t>(u'0' + value / 10 % 10);
        }
        *out++ = static_cast<char16_t>(u'0' + value % 10);
    }
    *out = u'\0';
    return true;
}

bool blankOnly(const std::u16string& text) {
    return text.find_first_not_of(u' ') == std::u16string::npos;
}

}  // namespace

bool binding::ProviderImpl::ConvertOstrelPathToCIPPath(const char16_t* lpszOstrelPath,
                                                       char16_t* pszCIPPath) {
    if (Initialized() == nullptr) {
        return false;
    }
    const auto generation = AfterAskedReset();
    if (generation == nullptr || lpszOstrelPath == nullptr || pszCIPPath == nullptr) {
        return false;
    }
    const std::u16string_view browsePath(lpszOstrelPath);
    if (browsePath.find(u'\\') == std::u16string_view::npos) {
        return false;
    }

    const std::string ansiPath = platform::ToThreadAnsi(browsePath).value_or(std::string());
    // The host calls of one conversion hold the generation's guard together, so a reset cannot
    // shut the library down between them and strand the target. Nothing in here waits for
    // concurencyLock.
    return generation->Unlocked(false, [&](const binding::EntryPoints& dtl) {
        std::uint32_t error = 0;
        const browse::ScopedTarget tgt(
            dtl, dtl.dtlCreateTargetFromPathString(ansiPath.c_str(), &error, kTargetFlags));
        if (tgt.get() == nullptr) {
            if (error == DTL_E_NOT_INITIALIZED) {
                generation->resetNeeded.store(true);
            }
            return false;
        }
        // The server name is asked for although the text does not use it: a target that
        // cannot name its server is not trusted.
        char serverName[kServerNameBytes] = {};
        char driverName[kDriverNameBytes] = {};
        if (dtl.dtlGetTargetSrvrName_S(tgt.get(), serverName, sizeof serverName) != DTL_SUCCESS ||
            dtl.dtlGetTargetDrvrName_S(tgt.get(), driverName, sizeof driverName) != DTL_SUCCESS) {
            return false;
        }
        const browse::ScopedDtsa dtsa(dtl, dtl.dtlCreateDtsaFromTarget(tgt.get(), &error));
        if (dtsa.get() == nullptr) {
            if (error == DTL_E_NOT_INITIALIZED) {
                generation->resetNeeded.store(true);
            }
            return false;
        }
        // A count above what the record holds cannot be honest: the route is not trusted.
        return dtsa.get()->kind == DTL_DTSA_KIND_CIP_ROUTE &&
               dtsa.get()->routeByteCount <= DTL_DTSA_MAX_ROUTE &&
               writeCipPathText(text::FixedFieldText(driverName), *dtsa.get(), pszCIPPath);
    });
}

std::u16string BrowseProvider::ConvertOstrelPathToCIPPath(const OptionalText& ostrelPath) {
    // Written only on success, and then terminated: no need to clear it first.
    char16_t output[kCipPathChars];
    if (!impl->ConvertOstrelPathToCIPPath(ostrelPath ? ostrelPath->c_str() : u"", output)) {
        return {};
    }
    return output;
}

void BrowseProvider::FillSNodeInfosWithCipPath(std::vector<SNodeInfo>& SNodeInfos) {
    const std::size_t count = SNodeInfos.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::u16string cipPath = ConvertOstrelPathToCIPPath(SNodeInfos[i].Path);
        if (!blankOnly(cipPath)) {
            SNodeInfos[i].CIPPath = std::move(cipPath);
        }
    }
}

}  // namespace VeskWrapper
