# The ports the end-to-end launcher builds look for their test server on. They are built
# into those builds, so they are fixed per Linux build tree, but differ between trees:
# two checkouts testing on one machine at once do not collide. 12000-31999 lies below
# Linux's ephemeral range, from which outgoing connections take their ports.
function(launcher_e2e_ports host_build_dir out_linux out_wine)
    get_filename_component(tree "${host_build_dir}" REALPATH)
    string(SHA256 digest "${tree}")
    string(SUBSTRING "${digest}" 0 4 head)
    math(EXPR n "0x${head} % 10000")
    math(EXPR linux "12000 + 2 * ${n}")
    math(EXPR wine "${linux} + 1")
    set(${out_linux} ${linux} PARENT_SCOPE)
    set(${out_wine} ${wine} PARENT_SCOPE)
endfunction()
