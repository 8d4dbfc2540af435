# Sourced by test.sh and run.sh: installs the Debian packages Ondaro needs when any is missing.
ONDARO_PACKAGES=(cmake g++ make pkg-config qtbase5-dev libqt5sql5-sqlite libqt5network5
  librtlsdr-dev librtlsdr0 rtl-sdr libusb-1.0-0-dev libfftw3-dev openssl clang libclang-rt-14-dev
  qttools5-dev-tools sqlite3 libsqlite3-dev xvfb xdotool xauth fonts-dejavu-core)

# The packages of the list that are not installed, one a line (nothing when all are).
ondaro_missing_deps() {
  local p
  for p in "${ONDARO_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

ondaro_install_deps() {
  local missing=()
  mapfile -t missing < <(ondaro_missing_deps)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}"
  fi
}
