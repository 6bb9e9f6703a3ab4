#!/usr/bin/env bash
# Sourced by the tests of the README's commands, which run the scripts in a scratch copy of the
# repository's layout.

# set_up_layout: in the current folder, the packages installed after their lock files were written
# and the desktop web build newer than its sources, as after a first set-up.
set_up_layout() {
  for dir in web testserver e2e; do
    mkdir -p "$dir/node_modules"
    echo '{}' >"$dir/package-lock.json"
    touch -d '2 hours ago' "$dir/package-lock.json"
    touch "$dir/node_modules/.package-lock.json"
  done
  mkdir -p web/src web/dist-desktop
  touch -d '1 hour ago' web/src/main.tsx
  touch web/dist-desktop/index.html
}
