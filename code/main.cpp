// Amber Quad Shader Viewer: one window, one textured, vertex-coloured quad,
// drawn every idle turn through a Cg vertex program and a Cg pixel program
// that are compiled anew from their files in every frame.

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <Cg/cg.h>
#include <Cg/cgD3D9.h>

#include <cassert>

// ------------------------------------------------------------ device globals

HWND g_hWnd = NULL;
LPDIRECT3D9 g_pD3D = NULL;
LPDIRECT3DDEVICE9 g_pDevice = NULL;
LPDIRECT3DVERTEXBUFFER9 g_pVertexBuffer = NULL;
LPDIRECT3DTEXTURE9 g_pTexture = NULL;
LPDIRECT3DVERTEXDECLARATION9 g_pVertexDeclaration = NULL;

// ------------------------------------------------------------ the quad

struct QuadVertex
{
    float x, y, z;   // position
    DWORD color;     // diffuse colour, 0xAARRGGBB
    float tu, tv;    // texture coordinate
};

#define QUADVERTEX_FVF (D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)

// Top left, top right, bottom left, bottom right: a strip of two triangles.
static const QuadVertex g_QuadVertices[4] =
{
    { -1.0f,  1.0f, 0.0f, 0xFFFFFF00, 0.0f, 0.0f },
    {  1.0f,  1.0f, 0.0f, 0xFF00FF00, 1.0f, 0.0f },
    { -1.0f, -1.0f, 0.0f, 0xFFFF0000, 0.0f, 1.0f },
    {  1.0f, -1.0f, 0.0f, 0xFF0000FF, 1.0f, 1.0f },
};

// ------------------------------------------------------------ declarations

LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
void InitDevice();
void ReleaseDevice();
void RenderFrame();

// ------------------------------------------------------------ entry point

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    MSG uMsg;
    memset(&uMsg, 0, sizeof(uMsg));

    WNDCLASSEXA winClass;
    winClass.cbSize        = sizeof(WNDCLASSEXA);
    winClass.style         = CS_HREDRAW | CS_VREDRAW;
    winClass.lpfnWndProc   = WindowProc;
    winClass.cbClsExtra    = 0;
    winClass.cbWndExtra    = 0;
    winClass.hInstance     = hInstance;
    winClass.hIcon         = LoadIconA(NULL, IDI_APPLICATION);
    winClass.hCursor       = LoadCursorA(NULL, IDC_ARROW);
    winClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    winClass.lpszMenuName  = NULL;
    winClass.lpszClassName = "windows_clss";
    winClass.hIconSm       = LoadIconA(NULL, IDI_APPLICATION);

    if (RegisterClassExA(&winClass) == 0)
        return E_FAIL;

    g_hWnd = CreateWindowExA(0, "windows_clss", "Amber Quad Shader Viewer....",
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             0, 0, 640, 480, NULL, NULL, hInstance, NULL);

    if (g_hWnd == NULL)
        return E_FAIL;

    ShowWindow(g_hWnd, nCmdShow);
    UpdateWindow(g_hWnd);

    InitDevice();

    while (uMsg.message != WM_QUIT)
    {
        if (PeekMessageA(&uMsg, NULL, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&uMsg);
            DispatchMessageA(&uMsg);
        }
        else
            RenderFrame();
    }

    ReleaseDevice();

    UnregisterClassA("windows_clss", winClass.hInstance);

    return (int)uMsg.wParam;
}

// ------------------------------------------------------------ window procedure

LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
        case WM_CLOSE:
        {
            PostQuitMessage(0);
        }
        break;

        case WM_DESTROY:
        {
            PostQuitMessage(0);
        }
        break;

        default:
        {
            return DefWindowProcA(hWnd, msg, wParam, lParam);
        }
        break;
    }

    return 0;
}

// ------------------------------------------------------------ device set-up

// Without the Direct3D object, the device or the quad's buffer nothing can be
// drawn: say so and leave through the normal quit path, so that the loop
// renders no frame and ReleaseDevice still frees whatever was made.
static void StopWithMessage(const char* text)
{
    MessageBoxA(g_hWnd, text, "Amber Quad Shader Viewer....", MB_OK | MB_ICONERROR);
    PostQuitMessage((int)E_FAIL);
}

void InitDevice()
{
    g_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (g_pD3D == NULL)
    {
        StopWithMessage("Direct3D 9 could not be created.");
        return;
    }

    D3DDISPLAYMODE d3ddm;
    g_pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &d3ddm);

    D3DPRESENT_PARAMETERS d3dpp;
    ZeroMemory(&d3dpp, sizeof(d3dpp));
    d3dpp.Windowed               = TRUE;
    d3dpp.SwapEffect             = D3DSWAPEFFECT_DISCARD;
    d3dpp.BackBufferFormat       = d3ddm.Format;
    d3dpp.EnableAutoDepthStencil = TRUE;
    d3dpp.AutoDepthStencilFormat = D3DFMT_D16;
    d3dpp.PresentationInterval   = D3DPRESENT_INTERVAL_IMMEDIATE;

    g_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_hWnd,
                         D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                         &d3dpp, &g_pDevice);
    if (g_pDevice == NULL)
    {
        StopWithMessage("The Direct3D 9 device could not be created.");
        return;
    }

    g_pDevice->CreateVertexBuffer(4 * sizeof(QuadVertex), D3DUSAGE_WRITEONLY,
                                  QUADVERTEX_FVF, D3DPOOL_DEFAULT,
                                  &g_pVertexBuffer, NULL);
    void* pVertices = NULL;
    if (g_pVertexBuffer == NULL ||
        FAILED(g_pVertexBuffer->Lock(0, sizeof(g_QuadVertices), (void**)&pVertices, 0)))
    {
        StopWithMessage("The vertex buffer of the quad could not be created.");
        return;
    }
    memcpy(pVertices, g_QuadVertices, sizeof(g_QuadVertices));
    g_pVertexBuffer->Unlock();

    g_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    g_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    D3DXCreateTextureFromFileA(g_pDevice, "image.bmp", &g_pTexture);
}

void ReleaseDevice()
{
    if (g_pTexture != NULL)
        g_pTexture->Release();

    if (g_pVertexBuffer != NULL)
        g_pVertexBuffer->Release();

    if (g_pDevice != NULL)
        g_pDevice->Release();

    if (g_pD3D != NULL)
        g_pD3D->Release();
}

// ------------------------------------------------------------ the frame

void RenderFrame()
{
    CGcontext my_CGcontext = cgCreateContext();

    cgD3D9SetDevice(NULL);
    cgD3D9SetDevice(g_pDevice);

    CGprofile my_CGprofile_vertex = cgD3D9GetLatestVertexProfile();
    CGprofile my_CGprofile_pixel = cgD3D9GetLatestPixelProfile();

    CGprogram my_CGprogram_vertex = cgCreateProgramFromFile(my_CGcontext, CG_SOURCE,
                                                            "vertex_shader.cg",
                                                            my_CGprofile_vertex,
                                                            "main_vs", NULL);

    CGprogram my_CGprogram_pixel = cgCreateProgramFromFile(my_CGcontext, CG_SOURCE,
                                                           "pixel_shader.cg",
                                                           my_CGprofile_pixel,
                                                           "main_ps", NULL);

    D3DVERTEXELEMENT9 declaration[] =
    {
        { 0, 0,  D3DDECLTYPE_FLOAT3,   D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0 },
        { 0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR,    0 },
        { 0, 16, D3DDECLTYPE_FLOAT2,   D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0 },
        D3DDECL_END()
    };

    assert(cgD3D9ValidateVertexDeclaration( my_CGprogram_vertex, declaration ));

    g_pDevice->CreateVertexDeclaration(declaration, &g_pVertexDeclaration);

    cgD3D9LoadProgram(my_CGprogram_vertex, CG_TRUE, 0);
    cgD3D9LoadProgram(my_CGprogram_pixel, CG_TRUE, 0);

    CGparameter my_CGparam_worldViewProj = cgGetNamedParameter(my_CGprogram_vertex, "worldViewProj");
    CGparameter my_CGparam_testTexture = cgGetNamedParameter(my_CGprogram_pixel, "testTexture");

    assert(cgD3D9TypeToSize(cgGetParameterType(my_CGparam_worldViewProj)) == 16);

    g_pDevice->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                     D3DCOLOR_COLORVALUE(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);

    g_pDevice->BeginScene();

    D3DXMATRIX matTranslate;
    D3DXMATRIX matRotate;
    D3DXMATRIX matProj;
    D3DXMATRIX matWorld;
    D3DXMATRIX matView;
    D3DXMATRIX matWorldViewProj;

    D3DXMatrixPerspectiveFovLH(&matProj, D3DX_PI / 4.5f, 640.0f / 480.0f, 0.1f, 100.0f);
    g_pDevice->SetTransform(D3DTS_PROJECTION, &matProj);

    D3DXMatrixTranslation(&matTranslate, 0.0f, 0.0f, 3.0f);
    D3DXMatrixRotationYawPitchRoll(&matRotate, 0.0f, 0.0f, 0.0f);
    matWorld = matRotate * matTranslate;

    D3DXMatrixIdentity(&matView);

    matWorldViewProj = matWorld * matView * matProj;
    D3DXMatrixTranspose(&matWorldViewProj, &matWorldViewProj);

    cgD3D9SetUniformMatrix(my_CGparam_worldViewProj, &matWorldViewProj);
    cgD3D9SetTexture(my_CGparam_testTexture, g_pTexture);

    cgD3D9BindProgram(my_CGprogram_vertex);
    cgD3D9BindProgram(my_CGprogram_pixel);

    g_pDevice->SetFVF(0);
    g_pDevice->SetVertexDeclaration(g_pVertexDeclaration);
    g_pDevice->SetStreamSource(0, g_pVertexBuffer, 0, sizeof(QuadVertex));
    g_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);

    g_pDevice->EndScene();

    g_pDevice->Present(NULL, NULL, NULL, NULL);

    g_pVertexDeclaration->Release();

    cgDestroyProgram(my_CGprogram_vertex);
    cgDestroyProgram(my_CGprogram_pixel);

    cgDestroyContext(my_CGcontext);
}
