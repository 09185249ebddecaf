# Debian's source packages for the scripts that build third-party libraries
# for another target (windows_libraries.sh, web_libraries.sh), and their
# per-machine cache. Sourced by them; `work` is the caller's work folder
# (sources unpack into $work/src), `cache` its cache folder, `prefix` the
# cache key's folder, and link_checkout the caller's function that points
# the checkout's links at `prefix`.

# debian_sources: a deb-src list private to the caller, in $work/apt (the
# machine's own apt lists are not changed), of the same archive and suites as
# the machine's Debian entries, updated; sets apt_options for apt-get.
debian_sources() {
  local apt_dir=$work/apt codename parts file
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  parts=$apt_dir/parts
  rm -rf "$parts" && mkdir -p "$parts"
  : >"$apt_dir/empty.list"
  for file in /etc/apt/sources.list.d/*.sources; do   # deb822 stanzas
    [[ -f $file ]] || continue
    awk -v codename="$codename" '
      function flush() {
        if (stanza != "" && types ~ /(^| )deb( |$)/ && suites ~ ("(^| )" codename) && enabled != "no") {
          print stanza
        }
        stanza = ""; types = ""; suites = ""; enabled = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { types = $0; sub(/^Types:[ \t]*/, "", types); stanza = stanza "Types: deb-src\n"; next }
      /^Suites:/ { suites = $0; sub(/^Suites:[ \t]*/, "", suites) }
      /^Enabled:/ { enabled = $2 }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$file" >>"$parts/debian-src.sources"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do   # one-line entries
    [[ -f $file ]] || continue
    awk -v codename="$codename" '$1 == "deb" && $0 ~ (" " codename) { $1 = "deb-src"; print }' \
      "$file" >>"$parts/debian-src.list"
  done
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/empty.list" -o "Dir::Etc::SourceParts=$parts"
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
               -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update -qq
}

# fetch_debian_source PACKAGE VERSION: unpacks that Debian source package into
# $work/src (apt and dpkg-source check it) and prints the folder it unpacked to.
fetch_debian_source() {
  local package=$1 version=$2 unpacked
  # Unpacked once, whatever builds it.
  unpacked=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | sort | tail -n 1)
  [[ -n $unpacked ]] && { echo "$unpacked"; return 0; }
  (cd "$work/src" && apt-get "${apt_options[@]}" source -qq "$package=$version" >&2) || {
    echo "setup: Debian's source of $package $version cannot be fetched (apt-get update, then try again)" >&2
    return 1
  }
  find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | sort | tail -n 1
}

# source_version BINARY_PACKAGE: the Debian source version of the machine's
# candidate for BINARY_PACKAGE (from the machine's own apt lists, no network),
# or of the installed package where apt has no lists.
source_version() {
  local version
  version=$(apt-cache show --no-all-versions "$1" 2>/dev/null | awk '
    /^Version:/ && !version { version = $2 }
    /^Source:/ && $3 ~ /^\(/ { source = $3; gsub(/[()]/, "", source) }
    /^$/ { exit }
    END { print (source != "" ? source : version) }')
  [[ -n $version ]] || version=$(dpkg-query -W -f='${source:Version}' "$1")
  echo "$version"
}

# built_or_locked: true, with the checkout's links made, when `prefix` is
# built already (or another checkout built it while this one waited for the
# lock); false while holding the cache's lock (descriptor 9, until the
# caller ends), for the caller to build it.
built_or_locked() {
  if [[ -f $prefix/complete ]]; then
    link_checkout
    return 0
  fi
  mkdir -p "$cache"
  exec 9>"$cache/lock"
  flock 9
  if [[ -f $prefix/complete ]]; then
    link_checkout
    return 0
  fi
  return 1
}
