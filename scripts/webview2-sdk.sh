#!/usr/bin/env bash
# Restores the WebView2 SDK from NuGet into the Windows build folder (build-win/nuget), at the
# version pinned in win/webview2-sdk/webview2-sdk.csproj. Nothing of it is committed. Without the
# .NET SDK it says what is missing and how to get it; under CI (CI=true) that fails the run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win_build=${QUILLO_WINDOWS_BUILD_DIR:-$root/build-win}
project="$root/win/webview2-sdk/webview2-sdk.csproj"
version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$project")
sdk="$win_build/nuget/microsoft.web.webview2/$version/build/native"

[[ -f "$sdk/include/WebView2.h" && -f "$sdk/x64/WebView2Loader.dll" ]] && exit 0
if ! command -v dotnet >/dev/null 2>&1; then
  echo "webview2-sdk: the .NET SDK (the dotnet command) is missing: quillo.exe cannot be built without the WebView2 SDK it restores."
  echo "webview2-sdk: install it from https://learn.microsoft.com/dotnet/core/install/linux (Debian: Microsoft's package repository, package dotnet-sdk-8.0 or later), then run make test again."
  [[ ${CI:-} == true ]] && exit 1
  exit 0
fi
mkdir -p "$win_build/nuget" "$win_build/webview2-sdk"
# The project's own obj/ folder goes to the build folder, so the checkout stays clean.
if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$project" --packages "$win_build/nuget" -p:BaseIntermediateOutputPath="$win_build/webview2-sdk/obj/" \
    >"$win_build/webview2-sdk/restore.log" 2>&1; then
  echo "webview2-sdk: dotnet restore of Microsoft.Web.WebView2 $version failed:"
  tail -5 "$win_build/webview2-sdk/restore.log"
  exit 1
fi
echo "webview2-sdk: Microsoft.Web.WebView2 $version restored into $win_build/nuget"
