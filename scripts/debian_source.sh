# Debian's source packages for the scripts that build third-party libraries
# for another target (windows_libraries.sh, web_libraries.sh). Sourced by
# them; `work` is the caller's work folder (sources unpack into $work/src).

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

