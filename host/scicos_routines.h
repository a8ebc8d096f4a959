// What the blocks need of Xcos's simulator, declared by the project itself
// for the Windows build, where Scilab's headers cannot be used
// (scilab_routines.h says why): the block structure of a computational
// function of type 4, the phases it is called in, and Coserror, which
// scicos.dll exports (host/windows/scicos.def). scilab_routines_check.cpp
// holds these declarations against Scilab's headers wherever both can be
// compiled.
#pragma once

#if !defined(PORTAVO_SCILAB_ROUTINES_WITHOUT_C_LINKAGE)
extern "C" {
#endif

typedef void (*voidg)(void);

// The block as the simulator passes it, field for field as scicos_block4.h has it.
typedef struct {
    int nevprt;
    voidg funpt;
    int type;
    void* scsptr;
    int nz;
    double* z;
    int noz;
    int* ozsz;
    int* oztyp;
    void** ozptr;
    int nx;
    double* x;
    double* xd;
    double* res;
    int* xprop;
    int nin;
    int* insz;
    void** inptr;
    int nout;
    int* outsz;
    void** outptr;
    int nevout;
    double* evout;
    int nrpar;
    double* rpar;
    int nipar;
    int* ipar;
    int nopar;
    int* oparsz;
    int* opartyp;
    void** oparptr;
    int ng;
    double* g;
    int ztyp;
    int* jroot;
    char* label;
    void** work;
    int nmode;
    int* mode;
    char* uid;
} scicos_block;

typedef enum {
    CosError = -5,
    DerivativeState = 0,
    OutputUpdate = 1,
    StateUpdate = 2,
    OutputEventTiming = 3,
    Initialization = 4,
    Ending = 5,
    ReInitialization = 6,
    ContinuousPropertiesUpdate = 7,
    ZeroCrossing = 9,
    Jacobian = 10
} scicos_flag;

// scicos: ends the simulation with a printf-style error message.
void Coserror(const char* fmt, ...);

#if !defined(PORTAVO_SCILAB_ROUTINES_WITHOUT_C_LINKAGE)
}
#endif
