#pragma once
// `Kiv.secrets`: get, set and delete one secret (a service and a name) in the system's credential
// store. On Linux that is the freedesktop Secret Service (GNOME Keyring, KeePassXC...) through
// libsecret, opened at run time on first use; the calls run on the worker pool, since they may
// wait for the user to unlock a collection.

namespace kiv::cli {

// Registers the lazy `secrets` member of the Kiv namespace; once per process, before a VM starts.
void register_kiv_secrets();

}
