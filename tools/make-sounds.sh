#!/usr/bin/env bash
# Synthesises the six sounds of the main page into web/public/sounds/ (our own tones, made from
# sine, triangle and square waves). The outputs are committed; run this again only when a sound
# changes. Needs sox. -R fixes sox's random numbers and -D turns dither off, so every run writes
# the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/web/public/sounds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
sx() { sox -R -D -V1 "$@"; }
# A sound kept in 24-bit samples at 16-bit resolution (the lowest byte of each sample zero):
# the format stays, the difference is far below hearing, and the program stores the file in
# about half the bytes (its files are Brotli streams).
wav24() { sx "$1" -b 16 "$work/sixteen.wav" && sx "$work/sixteen.wav" -b 24 "$2" "${@:3}"; }

# A tone: tone FILE RATE SECONDS WAVE FREQ [effects...], stereo, 32-bit working precision.
tone() {
  local file=$1 rate=$2 seconds=$3 wave=$4 freq=$5
  shift 5
  sx -n -r "$rate" -c 2 -b 32 "$file" synth "$seconds" "$wave" "$freq" channels 2 "$@"
}

# Recording started: a short rising blip.
tone "$work/start.wav" 44100 0.18 sine 620-980 fade q 0.01 0.18 0.09 gain -9
sx "$work/start.wav" -b 16 "$out/dictation-start.wav"

# Recording stopped or cancelled: the blip falling.
tone "$work/stop.wav" 44100 0.22 sine 980-560 fade q 0.01 0.22 0.12 gain -9
sx "$work/stop.wav" -b 16 "$out/dictation-stop.wav"

# A transcription was inserted: a soft two-note pop, mono.
tone "$work/pop1.wav" 48000 0.62 triangle 1046.5 fade q 0.005 0.62 0.55 gain -14
tone "$work/pop2.wav" 48000 0.62 sine 1568 fade q 0.005 0.62 0.5 delay 0.06 0.06 trim 0 0.62 gain -15
sx -m "$work/pop1.wav" "$work/pop2.wav" -c 1 -b 16 "$out/paste.wav"

# The remote policy refuses a dictation: two low, muffled knocks.
tone "$work/lock.wav" 48000 0.17 square 196 lowpass 900 fade q 0.003 0.17 0.05 \
  tremolo 12 90 gain -16
wav24 "$work/lock.wav" "$out/popo-lock.wav"

# A transcription failed / a soft-update notice: a two-note chime.
tone "$work/n1.wav" 48000 0.95 sine 880 fade q 0.005 0.95 0.9 gain -12
tone "$work/n2.wav" 48000 0.95 sine 1318.5 fade q 0.005 0.95 0.75 delay 0.16 0.16 trim 0 0.95 gain -13
sx -m "$work/n1.wav" "$work/n2.wav" "$work/chime.wav"
wav24 "$work/chime.wav" "$out/Notification.wav"

# Onboarding completed: a rising C major arpeggio that rings out.
notes=(523.25 659.25 783.99 1046.5)
parts=()
for i in "${!notes[@]}"; do
  start=$(printf '0.%02d' $((i * 12)))
  tone "$work/a$i.wav" 44100 1.45 sine "${notes[$i]}" fade q 0.005 1.45 1.2 \
    delay "$start" "$start" trim 0 1.45 gain -15
  parts+=("$work/a$i.wav")
done
sx -m "${parts[@]}" "$work/arp.wav"
sx "$work/arp.wav" "$work/rung.wav" reverb 30 50 60 trim 0 1.45
wav24 "$work/rung.wav" "$out/achievement.wav"
