# Everyday commands. The build itself is CMake's (see CMakePresets.json); this file only strings
# the steps together.
#
#   make demo       set up, build, and show the host answering requests
#   make test       set up, build, and run every test (PRESET=dev: under the sanitizers)
#   make tsan       the walk's and the keeper's tests under ThreadSanitizer
#   make e2e        end-to-end tests in real, headless Chromium and Firefox
#   make bench      the benchmarks
#   make fuzz       each fuzz target for FUZZ_SECONDS seconds
#   make windows    quenlow.exe, cross-compiled with mingw-w64 (test-windows: its tests under Wine;
#                   package-windows: the .zip with the exe and its PowerShell install script,
#                   and the .msi installer, installed and removed under Wine)
#   make macos      the macOS host for x86_64 and arm64, cross-compiled with Zig
#   make package    the Debian package, checked by lintian (package-rpm: the RPM, by rpmlint;
#                   package-tarball: a plain archive of the Linux host)
#   make install    install the host and its manifests for your browsers (INSTALL_ARGS: options
#                   of quenlow-setup install, e.g. INSTALL_ARGS=--browsers=firefox)
PRESET ?= release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
CMAKE_ARGS ?=
# What the packages are dated by: the last commit, unless SOURCE_DATE_EPOCH is set, so that two
# builds of one commit give the same bytes (tests/check_reproducible.sh takes it from here).
ifeq ($(origin SOURCE_DATE_EPOCH),undefined)
  SOURCE_DATE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null)
endif
ifneq ($(SOURCE_DATE_EPOCH),)
  export SOURCE_DATE_EPOCH
endif
ifeq ($(CI),true)
  CMAKE_ARGS += -DQUENLOW_WERROR=ON
endif
# No "Entering directory" lines, from this make or from those the build starts below it.
MAKEFLAGS += --no-print-directory

# Your own user by default; root installs into /usr/local.
PREFIX ?= $(if $(filter 0,$(shell id -u)),/usr/local,$(HOME)/.local)
INSTALL_ARGS ?=
VERSION := $(shell sed -n 's/^project.quenlow VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# With --print among INSTALL_ARGS, install and uninstall only say what they would do (with the
# quenlow-setup already built, when there is one).
PRINT := $(filter --print,$(INSTALL_ARGS))
MANDIR := $(PREFIX)/share/man/man1

.PHONY: source-date-epoch all deps build host test tsan e2e windows macos test-windows package-windows demo bench fuzz install uninstall package package-tarball \
  package-rpm format clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset $(PRESET) $(CMAKE_ARGS) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

# Only the host, quietly: what demo, install and package ship.
host: deps
	@mkdir -p build
	@scripts/quiet "configuring the release build" cmake --preset release $(CMAKE_ARGS)
	@scripts/quiet "building the host (build/release/quenlow) and its setup (build/release/quenlow-setup)" \
	  cmake --build --preset release -j $(JOBS) --target quenlow quenlow-setup quenlow_man_page \
	  quenlow_changelog

test: build
	ctest --preset $(PRESET) -j $(JOBS)

e2e:
	@scripts/install-deps e2e
	$(MAKE) build PRESET=release
	python3 tests/e2e/chromium_test.py build/release/quenlow
	python3 tests/e2e/firefox_test.py build/release/quenlow

# The concurrent code (the walk, the keeper) under ThreadSanitizer. Address randomisation is off
# for the run where the system lets it be: ThreadSanitizer's fixed memory layout does not fit the
# widest randomisation.
tsan: deps
	cmake --preset tsan $(CMAKE_ARGS) >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target quenlow_pass_tests
	$$(setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R) ctest --preset tsan -j $(JOBS)

demo: host
	@scripts/demo build/release/quenlow

bench:
	@scripts/install-deps bench
	$(MAKE) build PRESET=release
	build/release/bench/startup_bench
	build/release/bench/store_bench
	build/release/bench/walk_bench
	build/release/bench/shape_bench
	build/release/bench/get_bench
	build/release/bench/fuzzy_bench
	build/release/bench/hostile_bench
	build/release/bench/hangup_bench
	build/release/bench/filter_bench

fuzz:
	@scripts/install-deps fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@for t in build/fuzz/fuzz/*_fuzz; do \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  mkdir -p fuzz/corpus/$$(basename $$t); \
	  $$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -print_final_stats=1 \
	    fuzz/corpus/$$(basename $$t) \
	    fuzz/seeds || exit 1; \
	done

install:
ifeq ($(PRINT),)
	@$(MAKE) --no-print-directory host
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(MANDIR)
	install -m 755 build/release/quenlow build/release/quenlow-setup $(DESTDIR)$(PREFIX)/bin/
	install -m 644 build/release/quenlow.1.gz build/release/quenlow-setup.1.gz $(DESTDIR)$(MANDIR)/
	$(DESTDIR)$(PREFIX)/bin/quenlow-setup install --host=$(PREFIX)/bin/quenlow $(INSTALL_ARGS)
	@case ":$$PATH:" in *:$(PREFIX)/bin:*) ;; *) echo "notice: $(PREFIX)/bin is not on your PATH:" \
	  "run quenlow-setup as $(PREFIX)/bin/quenlow-setup, or add the folder to PATH in your shell's profile";; esac
else
	@[ -x build/release/quenlow-setup ] || $(MAKE) --no-print-directory host
	@echo "would install $(DESTDIR)$(PREFIX)/bin/quenlow, $(DESTDIR)$(PREFIX)/bin/quenlow-setup and their"
	@echo "  manual pages in $(DESTDIR)$(MANDIR)"
	build/release/quenlow-setup install --host=$(PREFIX)/bin/quenlow $(INSTALL_ARGS)
endif

# The manifests go first, while quenlow-setup is still there; then the files install put in place.
uninstall:
ifeq ($(PRINT),)
	-@if [ -x $(DESTDIR)$(PREFIX)/bin/quenlow-setup ]; then \
	  $(DESTDIR)$(PREFIX)/bin/quenlow-setup uninstall $(INSTALL_ARGS); fi
	rm -f $(DESTDIR)$(PREFIX)/bin/quenlow $(DESTDIR)$(PREFIX)/bin/quenlow-setup \
	  $(DESTDIR)$(MANDIR)/quenlow.1.gz $(DESTDIR)$(MANDIR)/quenlow-setup.1.gz
	@# Below your home folder the folders install made go too once empty, up to the prefix; a
	@# system's prefix keeps its folders.
	-@case "$(PREFIX)" in "$(HOME)"/*) for d in $(MANDIR) $(PREFIX)/share/man $(PREFIX)/share \
	  $(PREFIX)/bin $(PREFIX); do rmdir "$(DESTDIR)$$d" 2>/dev/null; done;; esac; true
else
	@[ -x build/release/quenlow-setup ] || $(MAKE) --no-print-directory host
	build/release/quenlow-setup uninstall $(INSTALL_ARGS)
	@echo "would remove $(DESTDIR)$(PREFIX)/bin/quenlow, $(DESTDIR)$(PREFIX)/bin/quenlow-setup and their manual pages"
endif

windows:
	@scripts/install-deps windows
	scripts/build-windows-deps
	cmake --preset windows $(CMAKE_ARGS) >/dev/null
	cmake --build --preset windows -j $(JOBS) --target quenlow quenlow-setup quenlow_portable_tests

# The macOS host for Intel and Apple silicon, cross-compiled with Zig: build/macos-*/quenlow, and
# an archive for each to unpack under a prefix.
macos:
	@scripts/install-deps macos
	@scripts/quiet "preparing Zig and the macOS libraries" scripts/build-macos-deps
	@for arch in x86_64 arm64; do \
	  scripts/quiet "configuring the macOS build ($$arch)" cmake --preset macos-$$arch $(CMAKE_ARGS) && \
	  scripts/quiet "building the macOS host and its setup (build/macos-$$arch/quenlow, quenlow-setup)" \
	    cmake --build --preset macos-$$arch -j $(JOBS) --target quenlow quenlow-setup quenlow_man_page && \
	  scripts/quiet "making its archive" sh -c "cd build/macos-$$arch && cpack" && \
	  ls -1 $$PWD/build/macos-$$arch/quenlow-*-macos-$$arch.tar.gz || exit 1; \
	done

# The .zip (for users without the right to install), whose quenlow-setup.exe CI runs under Wine
# as unpacked, and the .msi installer, which CI installs and removes again under Wine.
package-windows: windows
	cd build/windows && cpack -G ZIP >/dev/null && ls -1 $$PWD/quenlow-*.zip
	rm -rf build/windows/unzipped && mkdir build/windows/unzipped && \
	  cd build/windows/unzipped && unzip -q ../quenlow-$(VERSION)-windows-x86_64.zip
	bash tests/windows/setup_wine_test.sh \
	  build/windows/unzipped/quenlow-$(VERSION)-windows-x86_64/quenlow-setup.exe
	@scripts/quiet "making the .msi" wixl -a x64 -D Version=$(VERSION) -D BuildDir=build/windows \
	  -D SourceDir=. -o build/windows/quenlow-$(VERSION)-x64.msi packaging/windows/quenlow.wxs
	@ls -1 $$PWD/build/windows/quenlow-$(VERSION)-x64.msi
	bash tests/windows/msi_test.sh build/windows/quenlow-$(VERSION)-x64.msi

test-windows: windows
	bash tests/windows/wine_test.sh build/windows/quenlow.exe
	bash tests/windows/setup_wine_test.sh build/windows/quenlow-setup.exe
	bash tests/windows/ps_check.sh browser/install.ps1

# A .deb with the host, its man page and the system-wide manifests of Debian's browsers, checked
# by lintian; package-rpm: the same as an .rpm, checked by rpmlint.
package: deps
	@scripts/quiet "configuring the .deb's build (the system's shared libraries)" cmake --preset deb $(CMAKE_ARGS)
	@scripts/quiet "building the host (build/deb/quenlow) and its setup" \
	  cmake --build --preset deb -j $(JOBS) --target quenlow quenlow-setup quenlow_man_page \
	  quenlow_changelog
	@scripts/quiet "making the .deb" sh -c 'cd build/deb && cpack -G DEB'
	@ls -1 $$PWD/build/deb/quenlow_*.deb
	@scripts/install-deps package
	lintian --fail-on error,warning build/deb/quenlow_*.deb
	tests/check_packages.sh deb build/deb/quenlow_*.deb

package-rpm: host
	@scripts/install-deps package
	@scripts/quiet "making the .rpm" sh -c 'cd build/release && cpack -G RPM'
	@ls -1 $$PWD/build/release/quenlow-*.rpm
	rpmlint -r packaging/rpm/quenlow.rpmlintrc build/release/quenlow-*.rpm
	tests/check_packages.sh rpm build/release/quenlow-*.rpm

# The Linux host as a plain archive, for systems without dpkg or rpm: unpack it under a prefix
# and run its bin/quenlow-setup.
package-tarball:
	@scripts/quiet "configuring the archive's build" cmake --preset release -B build/tarball \
	  -DQUENLOW_ARCHIVE=ON -DQUENLOW_TESTS=OFF -DQUENLOW_BENCH=OFF $(CMAKE_ARGS)
	@scripts/quiet "building its host (build/tarball/quenlow)" \
	  cmake --build build/tarball -j $(JOBS) --target quenlow quenlow-setup quenlow_man_page
	@scripts/quiet "making the archive" sh -c 'cd build/tarball && cpack'
	@ls -1 $$PWD/build/tarball/quenlow-*-linux-*.tar.gz
	tests/check_tarball.sh build/tarball/quenlow-*-linux-*.tar.gz

source-date-epoch:
	@echo $(SOURCE_DATE_EPOCH)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf build
