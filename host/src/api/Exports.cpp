// The fourteen entry points, and DTL_GetInitFailure_s. Each checks its arguments, works on the
// current initialisation and turns every failure, exceptions included, into a status: nothing
// crosses the C boundary but status codes and the documented records.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <source_location>
#include <string>

#include "api/Diagnostics.h"
#include "api/Library.h"
#include "api/NodeArray.h"
#include "api/PathText.h"
#include "api/Residency.h"
#include "dtl/dtl.h"

namespace {

using dtl::api::Completion;
using dtl::api::Driver;
using dtl::api::HandleTable;
using dtl::api::keepLibraryLoaded;
using dtl::api::Library;
using dtl::api::NodeRecord;
using dtl::api::PathText;
using dtl::api::Route;
using dtl::api::Session;

// The name of the entry point a guard is used in ("DTL_ASA_MSG_CB"), from its signature.
std::string entryName(const std::source_location& where) {
    // The signature is cut at its first '(' and the word after the last space is kept: "int
    // DTL_UNINIT(unsigned int)" gives "DTL_UNINIT". Without a space, npos + 1 wraps to 0 and the
    // whole text is kept.
    std::string_view signature = where.function_name();
    signature = signature.substr(0, signature.find('('));
    return std::string(signature.substr(signature.find_last_of(' ') + 1));
}

// A failure inside an entry point becomes its status, and its message goes to the diagnostic
// channel.
template <typename Body>
DTL_RETVAL guarded(Body body,
                   std::source_location where = std::source_location::current()) noexcept {
    // `where` is a default argument, so it is taken where guarded is called: an entry point is
    // named directly, while a helper in between has to pass its own `where` on.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to come first, or running out
        // of memory would be reported as DTL_E_INTERNAL.
        dtl::api::diagnose(entryName(where) + ": out of memory");
        return DTL_E_NO_MEMORY;
    } catch (const std::exception& e) {
        dtl::api::diagnose(entryName(where) + ": internal failure: " + e.what());
        return DTL_E_INTERNAL;
    } catch (...) {
        dtl::api::diagnose(entryName(where) + ": internal failure");
        return DTL_E_INTERNAL;
    }
}

// For the entry points that return a handle: null and the status in *error on failure.
template <typename Handle, typename Body>
Handle* guardedHandle(uint32_t* error, Body body,
                      std::source_location where = std::source_location::current()) noexcept {
    // Without `error` there is nowhere to put the status, so the body is not run and no record is
    // created.
    if (error == nullptr) {
        return nullptr;
    }
    Handle* handle = nullptr;
    *error = static_cast<uint32_t>(guarded([&] { return body(handle); }, where));
    return *error == DTL_SUCCESS ? handle : nullptr;
}

// Turns the result of a removal into a status. A record the table knew is already gone by now: a
// stale handle is freed and still answered with DTL_E_INVALID_ARGUMENT, and without a session the
// answer is DTL_E_NOT_INITIALIZED whatever was removed.
DTL_RETVAL released(HandleTable::Release release, bool initialised) {
    if (!initialised) {
        return DTL_E_NOT_INITIALIZED;
    }
    return release == HandleTable::Release::Live ? DTL_SUCCESS : DTL_E_INVALID_ARGUMENT;
}

// `capacity` counts the terminator: a name of 7 bytes needs 8, and with 7 it is refused rather
// than cut, leaving an empty text in the buffer.
DTL_RETVAL copyName(const std::string& name, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return DTL_E_INVALID_ARGUMENT;
    }
    if (name.size() >= capacity) {
        buffer[0] = '\0';
        return DTL_E_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return DTL_SUCCESS;
}

// A text into a fixed-size field of a record, cut to fit and always terminated.
template <size_t N>
void copyField(char (&field)[N], const std::string& text) {
    // N comes from the array's type: a field of 16 takes at most 15 bytes of text, so of 20 bytes
    // the last 5 are dropped and field[15] gets the terminator.
    size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The target's driver name or the workstation's name.
template <typename Pick>
DTL_RETVAL targetName(target* tgt, char* buffer, uint32_t capacity, Pick pick,
                      std::source_location where = std::source_location::current()) {
    // `session` is held until the copy is done, which keeps the string that `pick` refers to alive
    // if DTL_UNINIT runs meanwhile. `where` is passed on so that a message names the entry point
    // and not this helper.
    return guarded(
        [&]() -> DTL_RETVAL {
            auto session = Library::instance().session();
            if (!session) {
                return DTL_E_NOT_INITIALIZED;
            }
            auto route = Library::instance().handles().findTarget(tgt, session->generation());
            if (!route) {
                return DTL_E_INVALID_ARGUMENT;
            }
            return copyName(pick(*session, *route), buffer, capacity);
        },
        where);
}

// Collects the nodes under a path in `found` and hands them out as one array. `count` and `nodes`
// must be non-null and already cleared by the caller: they are written only at the end, so a
// status returned earlier leaves them at 0 and null.
DTL_RETVAL children(const char* path, uint32_t browse, uint32_t timeout, uint32_t* count,
                    _NodeInfo** nodes) {
    auto session = Library::instance().session();
    if (!session) {
        return DTL_E_NOT_INITIALIZED;
    }
    PathText text;
    if (DTL_RETVAL status = dtl::api::parsePathText(path, text); status != DTL_SUCCESS) {
        return status;
    }
    if (browse > 1) {
        return DTL_E_INVALID_ARGUMENT;
    }
    std::vector<NodeRecord> found;
    if (text.kind == PathText::Kind::Root) {
        found.push_back(session->workstationNode());
    } else if (text.kind == PathText::Kind::CipRoute || !session->ownPath(text)) {
        return DTL_E_UNKNOWN_PATH;
    } else if (text.kind == PathText::Kind::Workstation) {
        // A driver is listed without asking admit(), so one that refuses requests at the moment
        // still shows up.
        for (const auto& driver : session->drivers()) {
            found.push_back(driver->driverNode());
        }
    } else {
        std::string spelled;
        Driver* driver = session->findDriver(text, spelled);
        if (driver == nullptr) {
            return DTL_E_UNKNOWN_PATH;
        }
        if (!driver->admit()) {
            return DTL_E_NOT_INITIALIZED;
        }
        if (DTL_RETVAL status = driver->children(text.browse, browse == 1, timeout, found);
            status != DTL_SUCCESS) {
            return status;
        }
    }
    *nodes = dtl::api::makeNodeArray(found);
    *count = static_cast<uint32_t>(found.size());
    return DTL_SUCCESS;
}

// The route a path leads to, for a new target or address record.
DTL_RETVAL routeOf(const char* path, std::shared_ptr<Session>& session, Route& route) {
    // The session goes back with the route, because route.driver is an index into this session's
    // drivers and the handle has to carry this session's generation. Asking for the session a
    // second time could yield a later one.
    session = Library::instance().session();
    if (!session) {
        return DTL_E_NOT_INITIALIZED;
    }
    PathText text;
    if (DTL_RETVAL status = dtl::api::parsePathText(path, text); status != DTL_SUCCESS) {
        return status;
    }
    return session->resolveRoute(text, route);
}

// An address record for a route of `session`, prepared by the route's driver.
dtsa_type* addDtsa(const Session& session, const Route& route) {
    // The route must come from this same session, whose drivers its index counts. The result is
    // null when the prepared route's bytes do not fit an address record.
    auto prepared = session.drivers()[route.driver]->prepare(route.route);
    return Library::instance().handles().addDtsa(session.generation(),
                                                 {route.driver, std::move(prepared)});
}

// Checks a request and hands it to the route's driver. `ioi` begins with its length in 16-bit
// words: ioi[0] = 3 means that six bytes follow, from ioi[1] on. The two length pointers give the
// room in `reply` and `extStatus` on entry; `extStatusLength` may be null.
DTL_RETVAL send(dtsa_type* dtsa, int32_t service, const uint8_t* ioi, const uint8_t* data,
                uint32_t dataLength, uint8_t* reply, uint32_t* replyLength, uint8_t* extStatus,
                uint32_t* extStatusLength, uint32_t timeout, DTL_CIP_COMPLETION completion,
                uint32_t param) {
    auto session = Library::instance().session();
    if (!session) {
        return DTL_E_NOT_INITIALIZED;
    }
    // This copy shares ownership of the prepared route, so the call can go on using it even if
    // another thread destroys the handle from here on.
    auto route = Library::instance().handles().findDtsa(dtsa, session->generation());
    // The order matters: replyLength is tested for null before it is read. A null `reply` or
    // `data` is accepted as long as its length is 0. The service must fit in seven bits, since CIP
    // uses the eighth to mark a reply.
    bool badArgument = !route || ioi == nullptr || completion == nullptr ||
                       replyLength == nullptr || (reply == nullptr && *replyLength > 0) ||
                       (data == nullptr && dataLength > 0) || dataLength > DTL_MAX_REQUEST_DATA ||
                       service < 0 || service > 0x7F ||
                       (extStatus == nullptr && extStatusLength != nullptr && *extStatusLength > 0);
    if (badArgument) {
        return DTL_E_INVALID_ARGUMENT;
    }
    auto& driver = *session->drivers()[route->driver];
    if (!driver.admit() || session->requests()->closed()) {
        return DTL_E_NOT_INITIALIZED;  // restarted, or uninitialised meanwhile
    }
    // Both lengths are read now and kept as capacities beside the pointers; a null extStatusLength
    // counts as room for 0 bytes.
    Completion way{
        completion,   param,     reply,           replyLength,
        *replyLength, extStatus, extStatusLength, extStatusLength ? *extStatusLength : 0};
    // The request is used here and now; the caller's areas stay the caller's.
    dtl::model::Request request{static_cast<uint8_t>(service),
                                {ioi + 1, 2u * ioi[0]},
                                {data, data == nullptr ? 0u : dataLength}};
    // The DTL_SUCCESS below says only that the driver was given the request; how it ended is told
    // through the completion.
    driver.submit(*route->route, request, timeout, dtl::api::Submission(session->requests(), way));
    return DTL_SUCCESS;
}

// `count` is output only, so the array must have room for the session's driver limit. With a limit
// of 4 and 6 drivers, four records are written, *count is 4 and the status is
// DTL_E_BUFFER_TOO_SMALL.
DTL_RETVAL driverList(dtldriver_ex* drivers, uint32_t* count) {
    auto session = Library::instance().session();
    if (!session) {
        return DTL_E_NOT_INITIALIZED;
    }
    if (drivers == nullptr || count == nullptr) {
        return DTL_E_INVALID_ARGUMENT;
    }
    const auto& all = session->drivers();
    auto written = static_cast<uint32_t>(std::min<size_t>(all.size(), session->maxDrivers()));
    for (uint32_t i = 0; i < written; ++i) {
        dtldriver_ex& record = drivers[i];
        std::memset(&record, 0, sizeof record);
        const auto& id = all[i]->identity();
        record.type = id.type;
        record.networkType = DTL_NETWORK_TYPE_ETHERNET_IP;
        // Ids count from 1 in driver order, so drivers()[0] has id 1, while routes and handles
        // hold the index counted from 0.
        record.driverId = static_cast<uint16_t>(i + 1);
        // The configuration keeps each text within its field; the copy is bounded all the same.
        copyField(record.serverName, id.workstation);
        copyField(record.driverName, id.name);
        copyField(record.driverAlias, id.alias);
    }
    *count = written;
    return written < all.size() ? DTL_E_BUFFER_TOO_SMALL : DTL_SUCCESS;
}

}  // namespace

extern "C" {

// The first and third arguments are ignored. With a session already running the call succeeds and
// changes nothing, so a different `maxDrivers` takes effect only after DTL_UNINIT.
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_INIT_QMX_EX(uint32_t, uint32_t maxDrivers, uint32_t) {
    keepLibraryLoaded();
    return guarded([&]() -> DTL_RETVAL { return Library::instance().initialise(maxDrivers); });
}

// Returns the recorded outcome of initialisation, not that of the copy, so a shortened text is not
// reported as such. A null buffer with a capacity of 0 asks for the status alone.
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_GetInitFailure_s(char* buffer, uint32_t capacity) {
    if (buffer == nullptr && capacity != 0) {
        return DTL_E_INVALID_ARGUMENT;
    }
    try {
        const Library::InitFailure failure = Library::instance().initFailure();
        if (capacity > 0) {
            // Shortened where a character begins, so that the text stays whole UTF-8.
            size_t length = std::min<size_t>(failure.reason.size(), capacity - 1);
            // Bytes of the form 10xxxxxx continue a UTF-8 character. With "café" (5 bytes) and a
            // capacity of 5, length starts at 4, where such a byte stands, and goes back to 3, so
            // "caf" is copied. A text that fits does not enter the loop.
            while (length < failure.reason.size() && length > 0 &&
                   (static_cast<unsigned char>(failure.reason[length]) & 0xC0) == 0x80) {
                --length;
            }
            std::memcpy(buffer, failure.reason.data(), length);
            buffer[length] = '\0';
        }
        return failure.status;
    } catch (...) {
        return DTL_E_NO_MEMORY;  // the copy of the reason is all that can fail
    }
}

// The argument is ignored. Requests still pending are completed with DTL_E_CANCELLED on the
// calling thread before this returns.
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_UNINIT(uint32_t) {
    return guarded([&]() -> DTL_RETVAL { return Library::instance().uninitialise(); });
}

DTL_EXPORT DTL_RETVAL DTL_CALL DTL_KELPO_GET_CHILDREN(const char* path, uint32_t browse,
                                                      uint32_t timeout, uint32_t* count,
                                                      _NodeInfo** nodes) {
    // Checked ahead of the session, because both are cleared next: null output pointers are
    // reported even when the library is not initialised.
    if (count == nullptr || nodes == nullptr) {
        return DTL_E_INVALID_ARGUMENT;
    }
    *count = 0;
    *nodes = nullptr;
    return guarded([&]() -> DTL_RETVAL { return children(path, browse, timeout, count, nodes); });
}

// Explores below one driver or, for the root and the workstation, below all of them. For a single
// driver *result is what that driver reports; for the workstation each driver also counts as one.
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_KELPO_EXPLORE_PATH(uint32_t pathType, const char* path,
                                                      uint32_t timeout, uint32_t* result) {
    if (result == nullptr) {
        return DTL_E_INVALID_ARGUMENT;
    }
    *result = 0;
    return guarded([&]() -> DTL_RETVAL {
        auto session = Library::instance().session();
        if (!session) {
            return DTL_E_NOT_INITIALIZED;
        }
        if (pathType != TORVAN_PATH_TYPE_BROWSE) {
            return DTL_E_INVALID_ARGUMENT;
        }
        PathText text;
        if (DTL_RETVAL status = dtl::api::parsePathText(path, text); status != DTL_SUCCESS) {
            return status;
        }
        // The root is rewritten as the workstation's path, so that it goes through the same test
        // and reaches the loop over all drivers.
        if (text.kind == PathText::Kind::Root) {
            text.kind = PathText::Kind::Workstation;
            text.workstation = session->workstation();
        }
        if (text.kind == PathText::Kind::CipRoute || !session->ownPath(text)) {
            return DTL_E_UNKNOWN_PATH;
        }
        if (text.kind == PathText::Kind::Browse) {
            std::string spelled;
            Driver* driver = session->findDriver(text, spelled);
            if (driver == nullptr) {
                return DTL_E_UNKNOWN_PATH;
            }
            return driver->admit() ? driver->explore(text.browse, timeout, *result)
                                   : DTL_E_NOT_INITIALIZED;
        }
        // The workstation: its drivers and everything below them.
        DTL_RETVAL status = DTL_SUCCESS;
        // One driver's failure does not end the loop. Each driver is given the whole `timeout` and
        // counts 1 for itself even when it refuses: drivers with 3 and 0 nodes below them make (1
        // + 3) + (1 + 0) = 5.
        for (const auto& driver : session->drivers()) {
            uint32_t below = 0;
            DTL_RETVAL s = driver->admit()
                               ? driver->explore(driver->identity().name, timeout, below)
                               : DTL_E_NOT_INITIALIZED;
            *result += 1 + below;
            // Keeps the first failure; later results do not replace it.
            status = status == DTL_SUCCESS ? s : status;
        }
        return status;
    });
}

DTL_EXPORT DTL_RETVAL DTL_CALL DTL_DRIVER_LIST_EX(dtldriver_ex* drivers, uint32_t* count,
                                                  uint32_t) {
    return guarded([&]() -> DTL_RETVAL { return driverList(drivers, count); });
}

// Writes nothing to `drivers`: it only confirms that the caller uses the one entry type accepted
// here.
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_SetDriverListEntryType(dtldriver_ex* drivers,
                                                          uint16_t entryType) {
    return guarded([&]() -> DTL_RETVAL {
        if (!Library::instance().session()) {
            return DTL_E_NOT_INITIALIZED;
        }
        return drivers != nullptr && entryType == DTL_DRIVER_ENTRY_TYPE_EX ? DTL_SUCCESS
                                                                           : DTL_E_INVALID_ARGUMENT;
    });
}

DTL_EXPORT target* DTL_CALL DTL_CreateTargetFromPathString(const char* path, uint32_t* error,
                                                           uint32_t) {
    return guardedHandle<target>(error, [&](target*& handle) -> DTL_RETVAL {
        std::shared_ptr<Session> session;
        Route route;
        DTL_RETVAL status = routeOf(path, session, route);
        if (status == DTL_SUCCESS) {
            handle =
                Library::instance().handles().addTarget(session->generation(), std::move(route));
        }
        return status;
    });
}

DTL_EXPORT dtsa_type* DTL_CALL DTL_CreateDtsaFromPathString(const char* path, uint32_t* error,
                                                            uint32_t) {
    return guardedHandle<dtsa_type>(error, [&](dtsa_type*& handle) -> DTL_RETVAL {
        std::shared_ptr<Session> session;
        Route route;
        DTL_RETVAL status = routeOf(path, session, route);
        if (status == DTL_SUCCESS) {
            handle = addDtsa(*session, route);
            status = handle != nullptr ? DTL_SUCCESS : DTL_E_PATH_TOO_LONG;
        }
        return status;
    });
}

// The address record gets its own prepared route, so it does not depend on the target afterwards
// and the two can be destroyed in either order.
DTL_EXPORT dtsa_type* DTL_CALL DTL_CreateDtsaFromTarget(target* tgt, uint32_t* error) {
    return guardedHandle<dtsa_type>(error, [&](dtsa_type*& handle) -> DTL_RETVAL {
        auto session = Library::instance().session();
        if (!session) {
            return DTL_E_NOT_INITIALIZED;
        }
        auto& handles = Library::instance().handles();
        auto route = handles.findTarget(tgt, session->generation());
        if (!route) {
            return DTL_E_INVALID_ARGUMENT;
        }
        if (!session->drivers()[route->driver]->admit()) {
            return DTL_E_NOT_INITIALIZED;
        }
        handle = addDtsa(*session, *route);
        return handle != nullptr ? DTL_SUCCESS : DTL_E_PATH_TOO_LONG;
    });
}

DTL_EXPORT DTL_RETVAL DTL_CALL DTL_GetTargetSrvrName_s(target* tgt, char* buffer,
                                                       uint32_t capacity) {
    return targetName(
        tgt, buffer, capacity,
        [](const Session& s, const Route&) -> const std::string& { return s.workstation(); });
}

DTL_EXPORT DTL_RETVAL DTL_CALL DTL_GetTargetDrvrName_s(target* tgt, char* buffer,
                                                       uint32_t capacity) {
    return targetName(tgt, buffer, capacity,
                      [](const Session& s, const Route& r) -> const std::string& {
                          // The index is in range, since targetName found the route under this
                          // session's generation.
                          return s.drivers()[r.driver]->identity().name;
                      });
}

DTL_EXPORT DTL_RETVAL DTL_CALL DTL_DestroyTarget(target* tgt) {
    return guarded([&]() -> DTL_RETVAL {
        auto session = Library::instance().session();
        // Without a session the record is still removed and freed; the generation 0 is then of no
        // account, because released answers DTL_E_NOT_INITIALIZED before it looks at the result.
        uint64_t generation = session ? session->generation() : 0;
        return released(Library::instance().handles().removeTarget(tgt, generation),
                        session != nullptr);
    });
}

DTL_EXPORT DTL_RETVAL DTL_CALL DTL_DestroyDtsa(dtsa_type* dtsa) {
    return guarded([&]() -> DTL_RETVAL {
        auto session = Library::instance().session();
        uint64_t generation = session ? session->generation() : 0;
        return released(Library::instance().handles().removeDtsa(dtsa, generation),
                        session != nullptr);
    });
}

// `reply`, `extStatus` and both length pointers must stay valid until the request completes, as
// the Completion keeps them; `ioi` and `data` are needed only during the call.
DTL_EXPORT DTL_RETVAL DTL_CALL DTL_ASA_MSG_CB(dtsa_type* dtsa, int32_t service, const uint8_t* ioi,
                                              const uint8_t* data, uint32_t dataLength,
                                              uint8_t* reply, uint32_t* replyLength,
                                              uint8_t* extStatus, uint32_t* extStatusLength,
                                              uint32_t timeout, DTL_CIP_COMPLETION completion,
                                              uint32_t param) {
    return guarded([&]() -> DTL_RETVAL {
        return send(dtsa, service, ioi, data, dataLength, reply, replyLength, extStatus,
                    extStatusLength, timeout, completion, param);
    });
}

}  // extern "C"
