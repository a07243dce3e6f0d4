// Browse paths become CIP path text through the host library's target functions.
#include <cstring>
#include <string>

#include "VeskWrapper/BrowseProvider.h"
#include "platform/CodePage.h"

namespace VeskWrapper {
namespace {

constexpr std::size_t kServerNameBytes = 64;
constexpr std::size_t kDriverNameBytes = 16;
constexpr std::size_t kCipPathChars = 1024;
constexpr std::uint32_t kTargetFlags = 1;

std::u16string driverNameText(const char (&buffer)[kDriverNameBytes]) {
    const void* zero = std::memchr(buffer, '\0', kDriverNameBytes);
    const std::size_t length = zero ? static_cast<const char*>(zero) - buffer : kDriverNameBytes;
    return platform::FromThreadAnsi(std::string_view(buffer, length)).value_or(std::u16string());
}

// "DRIVER!" then " n" for each route byte; an odd count drops its last byte.
std::u16string cipPathText(const std::u16string& driverName, const dtsa_type& dtsa) {
    std::u16string text = driverName + u'!';
    std::int32_t count = dtsa.routeByteCount;
    count -= count % 2;
    for (std::int32_t i = 0; i < count; ++i) {
        text += u' ';
        for (char digit : std::to_string(dtsa.route[i])) {
            text += static_cast<char16_t>(digit);
        }
    }
    return text;
}

bool blankOnly(const std::u16string& text) {
    return text.find_first_not_of(u' ') == std::u16string::npos;
}

}  // namespace

bool BrowseProvider::ConvertOstrelPathToCIPPath(const char16_t* lpszOstrelPath,
                                                char16_t* pszCIPPath) {
    if (!initialized.load(std::memory_order_acquire)) {
        return false;
    }
    if (resetNeeded.load()) {
        ResetDtl();
    }
    if (lpszOstrelPath == nullptr || pszCIPPath == nullptr) {
        return false;
    }
    const std::u16string_view browsePath(lpszOstrelPath);
    if (browsePath.find(u'\\') == std::u16string_view::npos) {
        return false;
    }

    std::uint32_t error = 0;
    target* tgt = nullptr;
    {
        const std::string ansiPath = platform::ToThreadAnsi(browsePath).value_or(std::string());
        tgt = withLoadedLibrary(static_cast<target*>(nullptr), [&] {
            return dtlCreateTargetFromPathString(ansiPath.c_str(), &error, kTargetFlags);
        });
    }
    if (tgt == nullptr) {
        if (error == DTL_E_NOT_INITIALIZED) {
            resetNeeded.store(true);
        }
        return false;
    }
    auto destroyTarget = [&] {
        withLoadedLibrary(DTL_RETVAL{DTL_SUCCESS}, [&] { return dtlDestroyTarget(tgt); });
    };

    // The server name is asked for although the text does not use it: a target that cannot
    // name its server is not trusted.
    char serverName[kServerNameBytes] = {};
    char driverName[kDriverNameBytes] = {};
    const DTL_RETVAL serverStatus = withLoadedLibrary(DTL_RETVAL{DTL_E_NOT_INITIALIZED}, [&] {
        return dtlGetTargetSrvrName_S(tgt, serverName, sizeof serverName);
    });
    if (serverStatus != DTL_SUCCESS) {
        destroyTarget();
        return false;
    }
    const DTL_RETVAL driverStatus = withLoadedLibrary(DTL_RETVAL{DTL_E_NOT_INITIALIZED}, [&] {
        return dtlGetTargetDrvrName_S(tgt, driverName, sizeof driverName);
    });
    if (driverStatus != DTL_SUCCESS) {
        destroyTarget();
        return false;
    }

    dtsa_type* dtsa = withLoadedLibrary(static_cast<dtsa_type*>(nullptr),
                                        [&] { return dtlCreateDtsaFromTarget(tgt, &error); });
    if (dtsa == nullptr) {
        if (error == DTL_E_NOT_INITIALIZED) {
            resetNeeded.store(true);
        }
        destroyTarget();
        return false;
    }
    // A count above what the record holds cannot be honest: the route cannot be trusted.
    const bool convertible =
        dtsa->kind == DTL_DTSA_KIND_CIP_ROUTE && dtsa->routeByteCount <= DTL_DTSA_MAX_ROUTE;
    std::u16string text;
    if (convertible) {
        text = cipPathText(driverNameText(driverName), *dtsa);
    }
    withLoadedLibrary(DTL_RETVAL{DTL_SUCCESS}, [&] { return dtlDestroyDtsa(dtsa); });
    destroyTarget();
    if (!convertible) {
        return false;
    }
    std::memcpy(pszCIPPath, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return true;
}

std::u16string BrowseProvider::ConvertOstrelPathToCIPPath(const OptionalText& ostrelPath) {
    const std::u16string browsePath = ostrelPath.value_or(std::u16string());
    std::u16string output(kCipPathChars, u'\0');
    if (!ConvertOstrelPathToCIPPath(browsePath.c_str(), output.data())) {
        return {};
    }
    output.resize(std::char_traits<char16_t>::length(output.c_str()));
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
