#include "TApplication.h"
#include "Unit1.h"

int main()
{
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.CreateForm(Form1);
    Application.Run();
    return 0;
}
