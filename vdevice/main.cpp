#include "QuintrelDevice.h"

#include <iostream>

int main()
{
    int code = 0;
    {
        QuintrelDevice device;
        if (device.Init())
            device.RunConsole(std::cin);
        device.Stop();
        code = device.GetAppError();
    }
    return code;
}
