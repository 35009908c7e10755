# Sourced by the install tests before their public-registry part: ends the test, saying why and
# with the failures counted so far, when npm or its registry cannot be reached.
npm_registry_or_exit() {
  local registry
  registry=$(npm config get registry 2> /dev/null)
  if ! command -v npm > /dev/null || [ -z "$registry" ]; then
    echo "skipped the registry comparisons: npm is not installed"
    exit $((failures > 0))
  fi
  if ! timeout 30 npm ping --registry "$registry" > /dev/null 2>&1; then
    echo "skipped the registry comparisons: $registry is not reachable"
    exit $((failures > 0))
  fi
}
