# The web build's third-party libraries, cross-built from Debian's source by
# scripts/web_libraries.sh into the per-machine cache that
# build/third_party/web links to: imported targets under the names that the
# native builds' find modules give.
set(PATCHER_WEB_PREFIX "${PROJECT_SOURCE_DIR}/build/third_party/web" CACHE PATH
    "Where the web build's libraries are installed")
if(NOT EXISTS "${PATCHER_WEB_PREFIX}/complete")
  message(FATAL_ERROR "the web build's libraries are not in ${PATCHER_WEB_PREFIX} (run scripts/setup.sh)")
endif()
# The program with threads links the libraries built for shared memory.
set(web_libraries "${PATCHER_WEB_PREFIX}")
if(PATCHER_WEB_THREADS)
  set(web_libraries "${PATCHER_WEB_PREFIX}/threads")
endif()

# web_library(TARGET FILE [DEPENDENCIES...]): lib/FILE as TARGET.
function(web_library target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${web_libraries}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${web_libraries}/include"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

web_library(ZLIB::ZLIB libz.a)
web_library(ProjectLzma::liblzma liblzma.a)
set_property(TARGET ProjectLzma::liblzma PROPERTY INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
web_library(ProjectFlac::libflac libFLAC.a)
set_property(TARGET ProjectFlac::libflac PROPERTY INTERFACE_COMPILE_DEFINITIONS
             "PATCHER_HAVE_FLAC=1;FLAC__NO_DLL")
web_library(ProjectArchive::libarchive libarchive.a ProjectLzma::liblzma ZLIB::ZLIB)
set_property(TARGET ProjectArchive::libarchive PROPERTY INTERFACE_COMPILE_DEFINITIONS
             LIBARCHIVE_STATIC)
web_library(OpenSSL::Crypto libcrypto.a)
