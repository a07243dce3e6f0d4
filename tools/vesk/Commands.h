// The subcommands of vesk. Each prints its answer on standard output (a table, or JSON with
// `json`) and returns the process's exit status.
#pragma once

#include <string>

#include "InventoryFilter.h"

namespace vesk {

struct BrowseOptions {
    std::string path;
    int depth = 0;  // 0: one level for a listing, the whole subtree for --tree and --dot
    bool tree = false;
    bool dot = false;
    bool csv = false;
};

struct InventoryOptions {
    std::string path;
    unsigned jobs = 8;
    bool csv = false;
    bool failOnError = false;  // exit 1 when a row holds an error
    InventoryFilter filter;
};

int runDrivers(bool json);
int runBrowse(const BrowseOptions& options, bool json);
int runInventory(const InventoryOptions& options, bool json);
int runIdentity(const std::string& path, int component, bool json);
int runComponents(const std::string& path, bool json);
int runLinks(const std::string& path, bool json);
int runCipPath(const std::string& path, bool json);
// With `check`, each well-formed candidate is also tried: does the host library reach a device
// through it (an identity read)?
int runCompose(const std::string& primary, const std::string& relative, bool check, bool json);
int runExplore(const std::string& path, bool json);

// Serves the page and the read-only API on `listen` ("ADDR:PORT") until Ctrl-C.
int runServe(const std::string& listen);

// The devices that answered the discovery of the configuration applyHostOptions() made.
struct HostOptions;
int runScan(const HostOptions& options);

}  // namespace vesk
