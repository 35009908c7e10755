/* Constructors of linked libraries that every process ran for nothing: nettle's reads the
   processor's extensions (four CPUID instructions, each a trap to the hypervisor on a virtual
   machine) to pick its AES and SHA code, which its functions also do on their first call. */
SECTIONS
{
  /DISCARD/ : { *libnettle.a:fat-x86_64.o(.init_array .init_array.* .ctors .ctors.*) }
}
INSERT BEFORE .init_array;
