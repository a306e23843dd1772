// The rar tool's end-user terms as the agreement window shows them. The label takes the text as it
// stands, so its line breaks are the layout: short lines that fit the window without scrolling sideways.
#include "rar_install/rar_install.h"

#include <cstring>

#include "rar_install/offer.hpp"

namespace {

// Starts with a line feed: the window shows an empty line above the title.
constexpr char agreement_text[] = R"(
rar 压缩工具最终用户许可协议

请在安装之前仔细阅读本协议。安装、复制或以其他
方式使用 rar 压缩工具（以下称“本软件”），即表示
您同意受本协议全部条款的约束。如果您不同意其中
任何一条，请点击“取消”，不要安装本软件。


一、版权

本软件的全部版权归其作者所有，受著作权法及相关国际
条约的保护。本协议只授予您使用本软件的权利，并不
转让本软件的所有权。


二、试用

您可以自安装之日起四十天内免费试用本软件，以判断它
是否符合您的需要，试用期内全部功能均可使用。试用期
满后如需继续使用，应当向版权人购买使用许可；否则，
请将本软件从您的计算机中删除。


三、使用许可

一份使用许可允许一个人在其使用的计算机上运行本软件。
本软件可以安装在多台计算机上，但同一时间只能由许可
持有人本人使用；多人共用时，须按实际使用人数购买相
应数量的许可。许可一经购买长期有效，不因版本更新而
失效。


四、分发

未经版权人书面同意，任何人不得出售、出租或出借本软
件及其使用许可。试用版可以按原样免费转给他人，但必
须保持全部文件完整，不得修改，也不得借此收取费用。

在网站、光盘或其他介质上分发试用版时，须同时附上本
协议，并注明本软件的原始名称。


五、限制

您不得对本软件进行反向工程、反汇编或反编译，不得去
除或更改其中的版权标记，不得利用本软件的任何部分重
新实现其压缩算法，也不得制作或传播用于绕过使用许可
的程序。


六、不提供担保

本软件按“现状”提供，不附带任何明示或默示的担保，
包括但不限于适销性和适用于特定用途的担保。选择和使
用本软件的全部风险由您自行承担。


七、责任限制

在法律允许的最大范围内，对于因使用或无法使用本软件
而引起的任何数据丢失、利润损失、业务中断或其他损害，
作者及其分发者均不承担责任，即使事先已被告知可能发
生此类损害。请定期备份您的重要数据。


八、终止

如果您违反本协议的任何条款，您的使用许可将自动终止，
您应当立即删除本软件的全部副本。


九、个人信息

本软件在运行时不收集、不保存，也不向任何人发送您的
个人信息或您所处理的文件内容。


十、第三方组件

本软件可能包含由第三方提供的程序库，这些程序库按各
自的许可条款使用。本协议不限制您依照那些条款享有的
权利。


十一、适用法律

本协议的订立、效力和解释，适用版权人所在地的法律。
因本协议引起的争议，双方应首先友好协商解决。


十二、其他

本协议是您与版权人之间关于本软件的完整约定。如果本
协议的某一条款被认定无效，其余条款仍然有效。版权
人保留本协议未明确授予的一切权利。


十三、技术支持

购买了使用许可的用户可以获得版权人提供的技术支持和
后续版本；试用用户可以通过本软件附带的说明文档了解
其用法。

点击“确定安装”后，系统的软件包管理器将在您授权后
安装 rar，不会从其他来源下载任何内容。)";

static_assert(sizeof agreement_text <= zv::licence_buffer_size,
              "the agreement text and its terminating zero must fit the window's buffer");

} // namespace

extern "C" void getlicencestr(char *buffer)
{
    std::memcpy(buffer, agreement_text, sizeof agreement_text);
}
