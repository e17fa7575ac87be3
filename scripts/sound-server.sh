# Sourced by scripts/test and scripts/bench: starts a private PulseAudio server with a
# null sink ("halvera_test_sink") in its own runtime directory, so that it never meets
# the user's, points the programs at it, and stops it when the calling script exits.

export PULSE_RUNTIME_PATH
PULSE_RUNTIME_PATH="$(mktemp -d /tmp/halvera-pulse.XXXXXX)"
export XDG_RUNTIME_DIR="$PULSE_RUNTIME_PATH"
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
stop_pulse() {
  pulseaudio --kill >/dev/null 2>&1 || true
  rm -rf "$PULSE_RUNTIME_PATH"
}
trap stop_pulse EXIT
pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit --system=false \
  --disable-shm=yes -n \
  --load="module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
  --load="module-null-sink sink_name=halvera_test_sink rate=48000 channels=2" \
  --load="module-always-sink" \
  >/dev/null 2>&1 || echo "$(basename "$0"): PulseAudio did not start; what needs it will say so"
for _ in $(seq 1 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl set-default-sink halvera_test_sink >/dev/null 2>&1 || true
export HALVERA_TEST_SINK=halvera_test_sink
