// dtl_torve.dll loaded by name as the wrapper loads it: the memory it hands over comes from
// the heap that the wrapper's release frees into, and once initialised the library stays
// mapped after its last FreeLibrary, as a completion thread returning into it needs.
#include <gtest/gtest.h>

#include <malloc.h>
#include <windows.h>

#include <cstring>

#include "dtl/dtl.h"
#include "platform/HostMemory.h"

namespace {

template <typename Function>
Function entry(HMODULE module, const char* name) {
    Function function = nullptr;
    const FARPROC address = GetProcAddress(module, name);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

TEST(HostDll, NodeArrayAndTextsComeFromTheHeapTheWrapperReleasesInto) {
    HMODULE module = LoadLibraryA("dtl_torve.dll");
    ASSERT_NE(module, nullptr);
    auto init = entry<DTL_INIT_QMX_EX_FN>(module, "DTL_INIT_QMX_EX");
    auto children = entry<DTL_KELPO_GET_CHILDREN_FN>(module, "DTL_KELPO_GET_CHILDREN");
    auto uninit = entry<DTL_UNINIT_FN>(module, "DTL_UNINIT");
    ASSERT_TRUE(init && children && uninit);
    ASSERT_EQ(init(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);

    uint32_t count = 0;
    _NodeInfo* nodes = nullptr;
    ASSERT_EQ(children("", 1, 1000, &count, &nodes), DTL_SUCCESS);
    ASSERT_EQ(count, 1u);
    // The size this program's C runtime knows for each block: only a block of its own heap
    // has one (another heap's block gives (size_t)-1).
    EXPECT_EQ(_msize(nodes), sizeof(_NodeInfo));
    ASSERT_NE(nodes[0].path, nullptr);
    EXPECT_GE(_msize(nodes[0].path), std::strlen(nodes[0].path) + 1);
    EXPECT_NE(_msize(nodes[0].path), static_cast<size_t>(-1));
    VeskWrapper::platform::ReleaseHostMemory(nodes[0].path);
    VeskWrapper::platform::ReleaseHostMemory(nodes[0].displayName);
    VeskWrapper::platform::ReleaseHostMemory(nodes);
    EXPECT_EQ(uninit(0), DTL_SUCCESS);
    FreeLibrary(module);
}

TEST(HostDll, InitialisedLibraryStaysMappedAfterItsLastFreeLibrary) {
    HMODULE module = LoadLibraryA("dtl_torve.dll");
    ASSERT_NE(module, nullptr);
    auto init = entry<DTL_INIT_QMX_EX_FN>(module, "DTL_INIT_QMX_EX");
    auto uninit = entry<DTL_UNINIT_FN>(module, "DTL_UNINIT");
    ASSERT_EQ(init(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    ASSERT_EQ(uninit(0), DTL_SUCCESS);
    FreeLibrary(module);

    EXPECT_EQ(GetModuleHandleA("dtl_torve.dll"), module);
    EXPECT_EQ(init(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);  // its code is still there
    EXPECT_EQ(uninit(0), DTL_SUCCESS);
}

}  // namespace
