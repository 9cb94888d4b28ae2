# Sourced (". scripts/wine-env.sh"): gives this shell a fresh Wine prefix in
# a temporary folder, 64-bit with WoW64 as on today's Windows
# (RTQ_WINEARCH=win64, the default; needs install-deps.sh wine64) or 32-bit
# (RTQ_WINEARCH=win32), booted and with its wineserver kept running,
# so that test programs started through wine (CTest's emulator) share it.
# Nothing of $HOME is used: HOME points into the temporary folder while the
# prefix lives. rtq_wine_cleanup stops the server and removes the folder (the
# sourcing script should call it from its EXIT trap). Returns non-zero when
# Wine is missing or does not boot.
#
# Code pages: Wine takes the ANSI code page of a process from the locale of
# LC_ALL (or LANG) when the C library finds that locale. The setup builds
# de_DE.UTF-8 (1252), ru_RU.UTF-8 (1251) and ja_JP.UTF-8 (932) with localedef
# into RTQ_WINE_LOCPATH: Unix file names stay UTF-8 while the Windows side gets
# the code page. RTQ_WINE_LOCALES lists them as "CP=LOCALE ..."; a test runs
# a process under one with "LOCPATH=$RTQ_WINE_LOCPATH LC_ALL=LOCALE wine ...",
# or rtq_wine_codepage_env CP prints those two assignments for env(1).
# RTQ_WINE_CODEPAGE=CP set before sourcing gives the whole shell that code page.

rtq_wine_fail() {
    echo "wine-env: $*" >&2
    return 1
}

rtq_wine_cleanup() {
    if [ -n "${RTQ_WINE_DIR:-}" ] && [ -d "$RTQ_WINE_DIR" ]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
        rm -rf "$RTQ_WINE_DIR"
    fi
    if [ -n "${RTQ_WINE_SAVED_HOME+x}" ]; then
        export HOME="$RTQ_WINE_SAVED_HOME"
        unset RTQ_WINE_SAVED_HOME
    fi
    if [ -n "${RTQ_WINE_CODEPAGE:-}" ] && [ "${LOCPATH:-}" = "${RTQ_WINE_LOCPATH:-}" ]; then
        unset LC_ALL LOCPATH
    fi
    unset RTQ_WINE_DIR WINEPREFIX RTQ_WINE_LOCPATH RTQ_WINE_LOCALES
}

# rtq_wine_codepage_env CP: "LOCPATH=... LC_ALL=..." for that ANSI code page.
rtq_wine_codepage_env() {
    local cEntry
    for cEntry in $RTQ_WINE_LOCALES; do
        if [ "${cEntry%%=*}" = "$1" ]; then
            echo "LOCPATH=$RTQ_WINE_LOCPATH LC_ALL=${cEntry#*=}"
            return 0
        fi
    done
    rtq_wine_fail "no locale for code page '$1' (have: $RTQ_WINE_LOCALES)"
}

# Builds the locales of the code pages into RTQ_WINE_LOCPATH.
rtq_wine_locales() {
    command -v localedef >/dev/null && [ -d /usr/share/i18n/locales ] \
        || rtq_wine_fail "localedef or the locale sources are missing: run scripts/install-deps.sh wine" || return 1
    export RTQ_WINE_LOCPATH="$RTQ_WINE_DIR/locales"
    export RTQ_WINE_LOCALES="1252=de_DE.UTF-8 1251=ru_RU.UTF-8 932=ja_JP.UTF-8"
    mkdir -p "$RTQ_WINE_LOCPATH"
    local cEntry cLocale
    for cEntry in $RTQ_WINE_LOCALES; do
        cLocale=${cEntry#*=}
        localedef --no-archive -c -i "${cLocale%%.*}" -f UTF-8 "$RTQ_WINE_LOCPATH/$cLocale" \
            >>"$RTQ_WINE_DIR/locales.log" 2>&1
        [ "$(LOCPATH=$RTQ_WINE_LOCPATH LC_ALL=$cLocale locale charmap 2>/dev/null)" = UTF-8 ] \
            || { cat "$RTQ_WINE_DIR/locales.log" >&2; rtq_wine_fail "the locale $cLocale cannot be built"; return 1; }
    done
}

rtq_wine_setup() {
    command -v wine >/dev/null && command -v wineboot >/dev/null && command -v wineserver >/dev/null \
        || rtq_wine_fail "wine, wineboot or wineserver not found: run scripts/install-deps.sh wine" || return 1
    [ -x /usr/lib/wine/wine ] || rtq_wine_fail "32-bit Wine (wine32:i386) is not installed" || return 1
    local cArch=${RTQ_WINEARCH:-win64}
    case "$cArch" in
        win32) ;;
        win64) [ -x /usr/lib/wine/wine64 ] || rtq_wine_fail "64-bit Wine is not installed: run scripts/install-deps.sh wine64" || return 1 ;;
        *) rtq_wine_fail "RTQ_WINEARCH must be win32 or win64, not '$cArch'"; return 1 ;;
    esac

    RTQ_WINE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/rtq-wine.XXXXXX") || return 1
    export RTQ_WINE_DIR
    # Wine refuses a prefix that another user owns (e.g. under sudo): the
    # folder must be this user's own, so make it here and check.
    [ "$(stat -c %u "$RTQ_WINE_DIR")" = "$(id -u)" ] \
        || rtq_wine_fail "$RTQ_WINE_DIR is not owned by $(id -un)" || return 1
    mkdir -p "$RTQ_WINE_DIR/home"
    rtq_wine_locales || return 1
    if [ -n "${RTQ_WINE_CODEPAGE:-}" ]; then
        local cAssignments
        cAssignments=$(rtq_wine_codepage_env "$RTQ_WINE_CODEPAGE") || return 1
        # The shell's own C library does not see the LOCPATH it exports, so
        # it warns that it cannot take the locale itself: only its children need it.
        export "${cAssignments%% *}"
        { export "${cAssignments#* }"; } 2>/dev/null
    fi
    [ -n "${RTQ_WINE_SAVED_HOME+x}" ] || export RTQ_WINE_SAVED_HOME="${HOME:-}"
    export HOME="$RTQ_WINE_DIR/home"
    export WINEPREFIX="$RTQ_WINE_DIR/prefix"
    export WINEARCH=$cArch
    export WINEDEBUG=-all
    # No Mono or Gecko installer on a fresh prefix: nothing here needs them.
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    # Console programs only; no display is needed.
    unset DISPLAY WAYLAND_DISPLAY

    wineboot --init </dev/null >"$RTQ_WINE_DIR/wineboot.log" 2>&1 \
        || { cat "$RTQ_WINE_DIR/wineboot.log" >&2; rtq_wine_fail "wineboot --init failed"; return 1; }
    # wineboot returns before the prefix is written out; wait until it is.
    wineserver -w
    grep -q "^#arch=$cArch" "$WINEPREFIX/system.reg" 2>/dev/null \
        || rtq_wine_fail "$WINEPREFIX is not a $cArch prefix" || return 1
    # Keep one server for all the test programs that follow, and start Wine's
    # own services (services.exe, explorer.exe, ...) now, away from any pipe:
    # started by a test's first program they would inherit its output pipe
    # and keep it open, so that CTest never sees the output end.
    wineserver -p
    wine cmd.exe /c exit 0 </dev/null >>"$RTQ_WINE_DIR/wineboot.log" 2>&1 \
        || { cat "$RTQ_WINE_DIR/wineboot.log" >&2; rtq_wine_fail "wine cannot run cmd.exe in $WINEPREFIX"; return 1; }
}

if ! rtq_wine_setup; then
    rtq_wine_cleanup
    return 1 2>/dev/null || exit 1
fi
