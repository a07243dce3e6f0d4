// The host's target and the address handle made from it during one CIP path conversion,
// each destroyed on every way out of the conversion. Declared target first, so that the
// address handle always goes before its target.
#pragma once

#include "binding/EntryPoints.h"

namespace VeskWrapper::browse {

class ScopedTarget {
public:
    ScopedTarget(const binding::EntryPoints& dtl, target* tgt) : dtl_(dtl), tgt_(tgt) {}
    ~ScopedTarget() {
        if (tgt_ != nullptr) {
            dtl_.dtlDestroyTarget(tgt_);
        }
    }
    ScopedTarget(const ScopedTarget&) = delete;
    ScopedTarget& operator=(const ScopedTarget&) = delete;
    target* get() const { return tgt_; }

private:
    const binding::EntryPoints& dtl_;
    target* tgt_;
};

class ScopedDtsa {
public:
    ScopedDtsa(const binding::EntryPoints& dtl, dtsa_type* dtsa) : dtl_(dtl), dtsa_(dtsa) {}
    ~ScopedDtsa() {
        if (dtsa_ != nullptr) {
            dtl_.dtlDestroyDtsa(dtsa_);
        }
    }
    ScopedDtsa(const ScopedDtsa&) = delete;
    ScopedDtsa& operator=(const ScopedDtsa&) = delete;
    dtsa_type* get() const { return dtsa_; }

private:
    const binding::EntryPoints& dtl_;
    dtsa_type* dtsa_;
};

}  // namespace VeskWrapper::browse
