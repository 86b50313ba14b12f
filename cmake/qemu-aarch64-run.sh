#!/bin/sh
# Runs a program of the aarch64 build under qemu, with the cross compiler's C and C++ libraries.
command -v qemu-aarch64 >/dev/null || { echo "qemu-aarch64-run: qemu-user is not installed" >&2; exit 125; }
exec qemu-aarch64 -L /usr/aarch64-linux-gnu "$@"
