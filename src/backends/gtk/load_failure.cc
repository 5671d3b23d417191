/*
 * Sorts a GError from the web engine. IsStoppedLoad picks out cancelled loads and loads
 * interrupted by a policy change. LoadFailureOf maps the remaining errors by domain and code onto
 * LoadFailure.
 */
#include "backends/gtk/load_failure.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace varkoth {

bool IsStoppedLoad(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Whole domains are checked first: any TLS error is Certificate and any resolver error is
// NotFound. Then a few GIO codes are mapped, so that G_IO_ERROR_HOST_UNREACHABLE gives NoNetwork.
// A null error or an unlisted code gives Other.
LoadFailure LoadFailureOf(const GError* error) {
    if (error == nullptr)
        return LoadFailure::Other;
    if (error->domain == G_TLS_ERROR)
        return LoadFailure::Certificate;
    if (error->domain == G_RESOLVER_ERROR)
        return LoadFailure::NotFound;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
                return LoadFailure::Refused;
            case G_IO_ERROR_TIMED_OUT:
                return LoadFailure::TimedOut;
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_UNREACHABLE:
                return LoadFailure::NoNetwork;
            default:
                break;
        }
    }
    return LoadFailure::Other;
}

}  // namespace varkoth
