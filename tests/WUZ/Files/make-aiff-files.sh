#!/usr/bin/env bash
# Makes the AIFF test files with sox (run by hand; the files are committed).
set -euo pipefail
cd "$(dirname "$0")"
# 0.02 s of a 440 Hz sine, 44,100 Hz, mono, 16 bits: 882 sample frames.
sox -n -r 44100 -c 1 -b 16 sox-sine.aiff synth 0.02 sine 440
