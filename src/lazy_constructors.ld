/* Constructors of linked libraries that every process ran for nothing:
   - nettle's reads the processor's extensions (four CPUID instructions, each a trap to the
     hypervisor on a virtual machine) to pick its AES and SHA code, which its functions also do on
     their first call.
   - the engine's UTF routines include <iostream>, which gives their file the set-up of the
     standard streams and the classic locale (48,000 instructions and a few written pages at every
     start). That file writes to no stream; a file that does includes <iostream> itself and so
     brings its own set-up. */
SECTIONS
{
  /DISCARD/ : {
    *libnettle.a:fat-x86_64.o(.init_array .init_array.* .ctors .ctors.*)
    *libWTF.a:SIMDUTF.cpp.o(.init_array .init_array.* .ctors .ctors.*)
  }
}
INSERT BEFORE .init_array;
