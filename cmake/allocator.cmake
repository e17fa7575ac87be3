# The programs allocate through jemalloc (see src/platform/allocator/malloc_options.cpp).
# Sanitizer builds keep the sanitizer's own allocator.
option(HALVERA_JEMALLOC "Link the programs with the jemalloc allocator" ON)
if(HALVERA_JEMALLOC AND NOT HALVERA_SANITIZE)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
endif()

function(halvera_use_allocator target)
  if(HALVERA_JEMALLOC AND NOT HALVERA_SANITIZE)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/allocator/malloc_options.cpp)
    target_link_libraries(${target} PRIVATE PkgConfig::JEMALLOC)
  endif()
endfunction()
