#pragma once
// The package manager's exports of the testing module, each made on first use: `npmTag` and `npa`
// (specifiers classified and parsed), `hostedGitInfo` (git hosting addresses), `iniInternals`
// (.npmrc and INI texts read), `patchInternals` (patches read, applied and made), and the lockfile
// and registry-document readers. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::install_script {

// npmTag(specifier): the kind's name ("npm", "dist_tag", ...), undefined for a non-string.
JSC::JSValue create_npm_tag(Host::GlobalObject* global);
// npa(packages) or npa(specifier, name): the parsed version as an object.
JSC::JSValue create_npa(Host::GlobalObject* global);
// { fromUrl }: an address's hosting service, user, project and committish, or null.
JSC::JSValue create_hosted_git_info(Host::GlobalObject* global);
// { loadNpmrc }: the default registry's settings after an .npmrc text.
JSC::JSValue create_ini_internals(Host::GlobalObject* global);
// { parse, apply, makeDiff }.
JSC::JSValue create_patch_internals(Host::GlobalObject* global);
// { parseLockfile }: a folder's lockfile in its text form as objects.
JSC::JSValue create_install_test_helpers(Host::GlobalObject* global);
// { parseManifest }: a registry document on disk, its name and versions.
JSC::JSValue create_npm_manifest_test_helpers(Host::GlobalObject* global);

}
