# The machine's registry in system.reg.
target_sources(w95 PRIVATE
  src/registry/regfile.cpp
  src/registry/registry.cpp
)
